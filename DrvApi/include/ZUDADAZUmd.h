/*
 * ZUDADAZUmd.h - the plug-in contract of ZUDADAZ.dll.
 *
 * A driver plug-in (UMD) includes this header and nothing else of the
 * library. It holds the records that the library and its plug-ins share:
 *
 *   - the foundation records every shared block is built from: shareHeader,
 *     tList/tListItem, tFifo, tRemoveLock, tWorkItem/tWorkItemList;
 *   - tMainShare, the memory that every process maps ("QD_ZARN_SharedGblMem"),
 *     with the device list of tDevice records, the client list of tClient
 *     records and the request FIFO of tIoFct entries;
 *   - tGbl, the per-process block, with the per-device-type handler table;
 *   - tMainProcess, the main-process block, with the event registry, the
 *     work-item lists, the plug-in table HwApi and the service table
 *     DevMgrApi that every plug-in receives in its MainInit;
 *   - the event records HWEvent and SWEvent, the notification message, the
 *     model record tModelInfo and the feature table;
 *   - small inline helpers that take and release a device's remove lock.
 *
 * Fixed layouts. A record marked "fixed" below is a binary interface: the
 * plug-ins read and write its fields in place, so its field order, widths and
 * offsets never change. Each one is followed by static assertions on its size
 * and on the offset of every field, and padding is spelled out as named byte
 * arrays so that every offset can be read off the source.
 *
 * Addresses. Blocks that several processes map (tMainShare, each tClientShare)
 * refer to their own parts by QD_POSITION values, never by pointers. Pointers
 * and handles stored in shared records are valid only in the process that the
 * field's comment names - as a rule the main process. Writers: "main process"
 * means the library inside the host or service process; "plug-ins" means the
 * UMDs, which run in that same process.
 *
 * Plain C (C11) and C++.
 */
#ifndef ZUDADAZUMD_H
#define ZUDADAZUMD_H

#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#include "ZUDADAZ.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Layout checks of the fixed records; this header's own, undefined at its end. */
/* Checks one field offset of a fixed record. */
#define QD_UMD_LAYOUT_OFFSET(type, field, offset)                                                            \
    QD_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " must lie at offset " #offset)
/* Checks the size of a fixed record. */
#define QD_UMD_LAYOUT_SIZE(type, size)                                                                       \
    QD_STATIC_ASSERT(sizeof(type) == (size), #type " must be " #size " bytes")

/* ======================================================================== */
/* Plug-in slots and remove-lock owners                                     */
/* ======================================================================== */

/* X(name, slot): the named plug-in slots (QD_UMD_TYPE). Slot 12 has no name.
 * UMD_MAX_INDEX is the number of slots. */
#define QD_UMD_SLOT_LIST(X)                                                                                  \
    X(UMD_DEVICE_MGR, 0) /* the built-in device manager */                                                   \
    X(UMD_POINTLANE, 1)                                                                                      \
    X(UMD_KEYROW, 2)                                                                                         \
    X(UMD_DEBUG, 3)                                                                                          \
    X(UMD_HIDXP, 4)                                                                                          \
    X(UMD_USBFILT, 5)                                                                                        \
    X(UMD_HIDFILT_MOUSE, 6)                                                                                  \
    X(UMD_HIDFILT_CC, 7)                                                                                     \
    X(UMD_HIDFILT_NAV, 8)                                                                                    \
    X(UMD_MOUFILT, 9)                                                                                        \
    X(UMD_HIDFILT_POWER, 10)                                                                                 \
    X(UMD_HIDFILT_NONCC, 11)                                                                                 \
    X(UMD_MAX_INDEX, 13)

#define QD_X_UMD_SLOT_CONSTANT(name, slot) name = (slot),
enum
{
    QD_UMD_SLOT_LIST(QD_X_UMD_SLOT_CONSTANT)
};
#undef QD_X_UMD_SLOT_CONSTANT

/* The bit of a slot in a set of plug-ins (UMDcreated, EventUMDFlag, ...). */
#define UMD_BIT(slot) (1u << (slot))

/* Remove-lock owners of a device beside the plug-in slots 0..12. */
enum
{
    /* The main process itself; its lock is RemoveLock[QD_DEVICE_LOCK]. */
    QD_DEVICE_LOCK = 13,
    /* The locks of slots 0..12 taken together (not QD_DEVICE_LOCK). */
    QD_ALL_UMDS = 14,
};

/* Number of tRemoveLock records in a device: slots 0..12 and QD_DEVICE_LOCK. */
#define DEVICE_REMOVE_LOCKS 14

/* X(name, id): the call sites that take or release a device's remove lock,
 * in the library and in the plug-ins. The id only names the caller in log
 * lines; ids that are not listed print as numbers. */
#define QD_LOCK_ID_LIST(X)                                                                                   \
    X(LOCK_DoNotAcquireLock, 0)                                                                              \
    X(LOCK_CreateDeviceMgr, 1)                                                                               \
    X(LOCK_SetupFLockModeCallback, 2)                                                                        \
    X(LOCK_DeviceParseList, 3)                                                                               \
    X(LOCK_DeviceUnregisterEvent, 4)                                                                         \
    X(LOCK_MainDeviceIoControlThread, 5)                                                                     \
    X(LOCK_DeviceGetPowerStatus, 6)                                                                          \
    X(LOCK_IsDeviceMatchingExclusiveFilter, 7)                                                               \
    X(LOCK_DeviceMgrDispatchEvent, 8)                                                                        \
    X(LOCK_DeviceMgrInitialArrivalThread, 9)                                                                 \
    X(LOCK_DeviceMgrExclusiveRemovalThread, 10)                                                              \
    X(LOCK_PointlaneMouseExtraButtonsCallback, 20)                                                           \
    X(LOCK_PointlaneReceiverStatusChangeCallback, 21)                                                        \
    X(LOCK_PointlaneDeviceInit, 22)                                                                          \
    X(LOCK_PointlaneScanDeviceReceiver, 23)                                                                  \
    X(LOCK_PointlaneScanDeviceMouse, 24)                                                                     \
    X(LOCK_PointlaneDisplayCreate, 25)                                                                       \
    X(LOCK_PointlaneDispatchEvent, 26)                                                                       \
    X(LOCK_HIDKbdProcessUSBDevice, 32)                                                                       \
    X(LOCK_HIDKbdProcessUSBFilter, 33)                                                                       \
    X(LOCK_HIDKbdScanReceiver, 34)                                                                           \
    X(LOCK_PS2KbdProcessDevices, 35)                                                                         \
    X(LOCK_PS2DispatchKeyboardEvent, 36)                                                                     \
    X(LOCK_KeyrowReceiverStatusChangeCallback, 37)                                                           \
    X(LOCK_HIDKBDKeyboardNotificationThread, 38)                                                             \
    X(LOCK_HXPDeviceCheckChannelCallback, 44)                                                                \
    X(LOCK_HXPDeviceInit, 45)                                                                                \
    X(LOCK_HXPReconfiguratorThread, 46)                                                                      \
    X(LOCK_HXPFifoThread, 47)                                                                                \
    X(LOCK_HXPRemoveFromHandle, 48)                                                                          \
    X(LOCK_HXPRcvInitEmbedded, 49)                                                                           \
    X(LOCK_HXPProcessReadMain, 50)                                                                           \
    X(LOCK_HXPProcessReadRecursive, 51)                                                                      \
    X(LOCK_HXPPowerDownTimerCallback, 53)                                                                    \
    X(LOCK_HXPSetDisconnectedState, 54)                                                                      \
    X(LOCK_HXPRcvProcessConnect, 57)                                                                         \
    X(LOCK_USBProcessEventMain, 65)                                                                          \
    X(LOCK_USBProcessEventRecursive, 66)                                                                     \
    X(LOCK_HidMouseExtraButtonsCallback, 71)                                                                 \
    X(LOCK_Unknown7, 75)                                                                                     \
    X(LOCK_Unknown11, 76)                                                                                    \
    X(LOCK_Unknown12, 77)                                                                                    \
    X(LOCK_Unknown13, 78)                                                                                    \
    X(LOCK_Unknown14, 79)                                                                                    \
    X(LOCK_Unknown15, 80)                                                                                    \
    X(LOCK_Unknown16, 81)                                                                                    \
    X(LOCK_Unknown17, 82)                                                                                    \
    X(LOCK_Unknown21, 83)                                                                                    \
    X(LOCK_Unknown24, 84)                                                                                    \
    X(LOCK_Unknown27, 85)                                                                                    \
    X(LOCK_Unknown30, 86)                                                                                    \
    X(LOCK_Unknown31, 87)                                                                                    \
    X(LOCK_Unknown32, 88)                                                                                    \
    X(LOCK_Unknown39, 89)                                                                                    \
    X(LOCK_Unknown49, 90)                                                                                    \
    X(LOCK_Unknown52, 91)                                                                                    \
    X(LOCK_Unknown53, 92)                                                                                    \
    X(LOCK_Unknown58, 93)                                                                                    \
    X(LOCK_Unknown60, 94)                                                                                    \
    X(LOCK_Unknown70, 95)                                                                                    \
    X(LOCK_Unknown74, 96)                                                                                    \
    X(LOCK_Unknown75, 97)                                                                                    \
    X(LOCK_Unknown76, 98)                                                                                    \
    X(LOCK_Unknown128, 99)                                                                                   \
    X(LOCK_Unknown142, 100)                                                                                  \
    X(LOCK_Unknown143, 101)                                                                                  \
    X(LOCK_Unknown144, 102)

#define QD_X_LOCK_ID_CONSTANT(name, id) name = (id),
enum
{
    QD_LOCK_ID_LIST(QD_X_LOCK_ID_CONSTANT)
};
#undef QD_X_LOCK_ID_CONSTANT

/* ======================================================================== */
/* Process types, main-process states, session state                       */
/* ======================================================================== */

/* tGbl.ulProcessType. */
enum
{
    PROCESS_CLIENT = 0,  /* any application */
    PROCESS_MAIN = 1,    /* the host executable */
    PROCESS_SERVICE = 2, /* the service */
};

/* tMainShare.lMainProcessState. */
enum
{
    QD_MAINPROC_STOPPED = 0,
    QD_MAINPROC_STARTING = 1,
    QD_MAINPROC_RUNNING = 2,
    QD_MAINPROC_STOPPING = 3,
    /* Windows announced the end of the session; every guarded export fails. */
    QD_MAINPROC_SESSION_ENDING = 4,
};

/* tGbl.dwFlags: the machine-wide registry value "Flags". */
#define FLAG_KEEP_MAIN_PROCESS 0x1u   /* keep the main process when its last client leaves */
#define FLAG_PRIORITY_MASK     0x300u /* >> 8: 1 above normal, 2 high, 0 no boost */
#define FLAG_PRIORITY_SHIFT    8
#define FLAG_ENCRYPT_INI       0x400u /* encrypt the plain device INI files and stop */
#define FLAG_DEFAULT           0x8u   /* the value used when "Flags" is missing */

/* tMainProcess.dwSessionState bits. */
#define SESSION_LOCKED       0x1u /* this session is locked */
#define SESSION_DISCONNECTED 0x2u /* the console session is disconnected */
#define SESSION_SUSPENDED    0x4u /* between the suspend and the resume work items */

/* ======================================================================== */
/* Handler and plug-in vocabulary                                           */
/* ======================================================================== */

/* Parameter flags by which a caller buffer is probed (tFctDesc.ulFlags). */
enum
{
    PARAM_READ = 0x1,       /* readable over the size */
    PARAM_WRITE = 0x2,      /* writable over the size */
    PARAM_EXACT_SIZE = 0x4, /* its first u32 equals the size */
    PARAM_CODE = 0x8,       /* with size 0: executable code */
    PARAM_VAR_SIZE = 0x10,  /* its first u32 is at least the size */
};

/* The answer of a CompareEvent handler. */
typedef enum COMPARE_RESULT
{
    COMPARE_NO_MATCH = 0,     /* the registration does not want this event */
    COMPARE_MATCH_SILENT = 1, /* it matches, but nothing is delivered */
    COMPARE_MATCH_NOTIFY = 2, /* deliver the event to it */
} COMPARE_RESULT;

/* Why RestoreAllSettings runs. 2 is never passed. */
typedef enum RESTORE_REASON
{
    RESTORE_CONSOLE_CONNECT = 0,
    RESTORE_CONSOLE_DISCONNECT = 1,
    RESTORE_RESUME = 3,
    RESTORE_SHUTDOWN = 4,
} RESTORE_REASON;

/* Codes of a plug-in's Control entry point. */
typedef enum UMD_CONTROL
{
    UMD_CONTROL_GET_VERSION = 0, /* argument: UMD_VERSION; must answer exactly 1 */
    UMD_CONTROL_RESUME = 1,      /* codes 1..6: argument NULL */
    UMD_CONTROL_SUSPEND = 2,
    UMD_CONTROL_CONSOLE_DISCONNECT = 3,
    UMD_CONTROL_CONSOLE_CONNECT = 4,
    UMD_CONTROL_INI_RELOAD = 5, /* the model table is about to grow */
    UMD_CONTROL_REFRESH = 6,    /* enumerate again; the first answer ends via DevMgrSignalRefreshComplete */
    UMD_CONTROL_GET_VERSION_STRING = 7, /* argument: UMD_VERSION_STRING; the text counts only on exactly 1 */
} UMD_CONTROL;

/* Phases of a plug-in's DeviceControl entry point. A request served by one
 * plug-in runs once as EXECUTE; one served by several is PREPAREd by all,
 * EXECUTEd in turn, and the earlier ones are UNDOne when one fails. */
typedef enum UMD_PHASE
{
    UMD_PHASE_DIRECT = 0, /* a call of the main process itself, outside any client request */
    UMD_PHASE_PREPARE = 1,
    UMD_PHASE_EXECUTE = 2,
    UMD_PHASE_UNDO = 3,
} UMD_PHASE;

/* Argument of UMD_CONTROL_GET_VERSION, filled by the plug-in. */
typedef struct UMD_VERSION
{
    uint32_t ulMajor;
    uint32_t ulMinor;
} UMD_VERSION;
QD_UMD_LAYOUT_SIZE(UMD_VERSION, 8);

/* Argument of UMD_CONTROL_GET_VERSION_STRING: the plug-in writes a
 * NUL-terminated text of at most ulCapacity characters into pszBuffer. */
typedef struct UMD_VERSION_STRING
{
    char* pszBuffer;
    uint32_t ulCapacity;
    uint8_t abAlignment0[4];
} UMD_VERSION_STRING;
QD_UMD_LAYOUT_SIZE(UMD_VERSION_STRING, 16);

/* Flags of DeviceStart. */
#define DEVSTART_HIDDEN      0x1u        /* do not make the device visible in this call */
#define DEVSTART_FLAVOR_MASK 0xFF000000u /* OR-ed into tDevice.UMDflavor */
#define DEVSTART_FLAVOR_PNR  0x80000000u /* the two flavors of the slot-1 plug-in, */
#define DEVSTART_FLAVOR_PNH  0x40000000u /* named PNR and PNH in minterm strings */

/* Flags of DeviceRemove, handed on to the Stop handler, DeviceStop,
 * DeviceCleanup and the removal of the device's children. */
#define DEVREMOVE_UNREGISTER 0x1u /* call each provider's UnregisterEvent when registrations go */
#define DEVREMOVE_NO_CLEANUP 0x2u /* do not call the removing plug-in's DeviceCleanup */

/* Relationship of DeviceSetRelationship. */
enum
{
    RELATIONSHIP_PARENT = 1, /* sets tDevice.ParentDevice */
    RELATIONSHIP_MASTER = 2, /* sets tDevice.MasterDevice */
};

/* Identifier kinds of DeviceReportUnknown; a key is kind << 24 | (id & 0xFFFF). */
enum
{
    UNKNOWN_ID_PNID = 1,
    UNKNOWN_ID_FWID = 2,
    UNKNOWN_ID_PID = 3,
    UNKNOWN_ID_SUBID = 4,
    UNKNOWN_ID_QID = 5,
};

/* Recursion modes of DeviceGetCapability: how a device's own value v is
 * combined with the value p that its parent chain gives for the same index. */
enum
{
    CAP_REC_NONE = 0,   /* v */
    CAP_REC_AND = 1,    /* v & p */
    CAP_REC_OR = 2,     /* v | p */
    CAP_REC_XOR = 3,    /* v ^ p */
    CAP_REC_BOTH = 4,   /* 1 when v and p are both non-zero */
    CAP_REC_EITHER = 5, /* 1 when v or p is non-zero */
    CAP_REC_MAX = 6,    /* the larger, unsigned */
    CAP_REC_MIN = 7,    /* the smaller, unsigned */
    CAP_REC_SUM = 8,    /* v + p, 32-bit wrap */
    CAP_REC_PARENT = 9, /* p */
};

/* DeviceGetCapability's answer for a NULL device or unloaded capabilities. */
#define CAP_VALUE_UNKNOWN 0xFFFFFFFFu

/* ======================================================================== */
/* Positions and shared lists                                               */
/* ======================================================================== */

/* Bits 0-19 of a QD_POSITION: the byte offset from the block start. A block
 * addressed by positions is therefore at most 1 MiB. */
#define POS_OFFSET_MASK 0xFFFFFu
/* Bits 20-31 of a QD_POSITION: the low 12 bits of the block's counter. */
#define POS_SEQUENCE_SHIFT 20

/*
 * shareHeader - fixed, 8 bytes, at offset 0 of every block that positions are
 * relative to (tMainShare, each tClientShare, tMainProcess).
 */
typedef struct shareHeader
{
    /* Size of the block in bytes. Written once by the process that lays the
     * block out; no position may point beyond it. */
    LONG lSize;
    /* Position counter of the block. Incremented by an interlocked increment
     * each time a position is made in the block, by any process. */
    LONG lCounter;
} shareHeader;
QD_UMD_LAYOUT_SIZE(shareHeader, 8);
QD_UMD_LAYOUT_OFFSET(shareHeader, lSize, 0);
QD_UMD_LAYOUT_OFFSET(shareHeader, lCounter, 4);

/* Bytes of the item header in front of each list item's data. */
#define LIST_ITEM_HEADER_SIZE 24

/*
 * tListItem - fixed, 24 bytes, in front of each list item's data. A list
 * item's position addresses this header; its data begins right after it.
 */
typedef struct tListItem
{
    QD_POSITION Previous; /* previous item; QD_INVALID_POS at the head */
    QD_POSITION Next;     /* next item; QD_INVALID_POS at the tail */
    /* The slot's own position while the item is linked; QD_INVALID_POS while
     * the slot is free. A stale position differs from it in bits 20-31. */
    QD_POSITION This;
} tListItem;
QD_UMD_LAYOUT_SIZE(tListItem, LIST_ITEM_HEADER_SIZE);
QD_UMD_LAYOUT_OFFSET(tListItem, Previous, 0);
QD_UMD_LAYOUT_OFFSET(tListItem, Next, 8);
QD_UMD_LAYOUT_OFFSET(tListItem, This, 16);

/*
 * tList - fixed, 56 bytes: the header of a doubly linked list of fixed-size
 * items kept in a preallocated storage area of the same block. The list code
 * takes no lock: every reader and writer holds the mutex that guards the list
 * (the device-list mutex, the client-list mutex).
 */
typedef struct tList
{
    QD_POSITION StoragePos; /* position of the storage area */
    QD_POSITION First;      /* first item; QD_INVALID_POS when empty */
    QD_POSITION Last;       /* last item; QD_INVALID_POS when empty */
    uint32_t ulItemSize;    /* bytes per slot: LIST_ITEM_HEADER_SIZE + ulDataSize */
    uint32_t ulDataSize;    /* bytes of caller data per item */
    uint32_t ulItemCount;   /* number of linked items */
    uint32_t ulStorageSize; /* bytes of the storage area */
    /* TRUE (1) when the storage area is shared with other lists. */
    uint32_t bSharedStorage;
    uint32_t ulMaxItems;     /* slots: ulStorageSize / ulItemSize */
    uint32_t ulNextIndex;    /* slot at which the next free-slot search starts */
    uint8_t abAlignment0[4]; /* zero */
} tList;
QD_UMD_LAYOUT_SIZE(tList, 56);
QD_UMD_LAYOUT_OFFSET(tList, StoragePos, 0);
QD_UMD_LAYOUT_OFFSET(tList, First, 8);
QD_UMD_LAYOUT_OFFSET(tList, Last, 16);
QD_UMD_LAYOUT_OFFSET(tList, ulItemSize, 24);
QD_UMD_LAYOUT_OFFSET(tList, ulDataSize, 28);
QD_UMD_LAYOUT_OFFSET(tList, ulItemCount, 32);
QD_UMD_LAYOUT_OFFSET(tList, ulStorageSize, 36);
QD_UMD_LAYOUT_OFFSET(tList, bSharedStorage, 40);
QD_UMD_LAYOUT_OFFSET(tList, ulMaxItems, 44);
QD_UMD_LAYOUT_OFFSET(tList, ulNextIndex, 48);
QD_UMD_LAYOUT_OFFSET(tList, abAlignment0, 52);

/* ======================================================================== */
/* Ring FIFO                                                                */
/* ======================================================================== */

/*
 * tFifo - fixed, 32 bytes: a ring of equal-size elements in a storage area of
 * the same block. One slot always stays free, so ulFifoSize slots hold at most
 * ulFifoSize - 1 elements; In == Out means empty. In and Out change only under
 * the mutex that the FIFO's users name.
 */
typedef struct tFifo
{
    QD_POSITION StoragePos; /* position of the storage area */
    uint32_t In;            /* slot that the next element is written to */
    uint32_t Out;           /* slot that the next element is read from */
    uint32_t ulElementSize; /* bytes per element */
    uint32_t ulStorageSize; /* bytes of the storage area */
    uint32_t ulFifoSize;    /* slots: ulStorageSize / ulElementSize */
    /* 1 after a consumer gave up waiting for the mutex with elements still
     * queued, until a consumer finds the FIFO empty: meanwhile every add
     * reports itself as the one that must wake a consumer. 0 otherwise
     * (the word is zero in a FIFO that never missed a take). Changed only by
     * interlocked operations. */
    LONG lTakeMissed;
} tFifo;
QD_UMD_LAYOUT_SIZE(tFifo, 32);
QD_UMD_LAYOUT_OFFSET(tFifo, StoragePos, 0);
QD_UMD_LAYOUT_OFFSET(tFifo, In, 8);
QD_UMD_LAYOUT_OFFSET(tFifo, Out, 12);
QD_UMD_LAYOUT_OFFSET(tFifo, ulElementSize, 16);
QD_UMD_LAYOUT_OFFSET(tFifo, ulStorageSize, 20);
QD_UMD_LAYOUT_OFFSET(tFifo, ulFifoSize, 24);
QD_UMD_LAYOUT_OFFSET(tFifo, lTakeMissed, 28);

/* ======================================================================== */
/* Remove locks                                                             */
/* ======================================================================== */

/*
 * tRemoveLock - fixed, 8 bytes: keeps a shared object (a device, an event
 * registration, a client record) alive while it is used. Both words change
 * only by interlocked increments and decrements, from any process.
 */
typedef struct tRemoveLock
{
    LONG lLock; /* number of current holders */
    /* Number of removal requests; above 0 refuses new holders. Only the
     * object's owner resets it, once its part of the object is gone. */
    LONG lRemovePending;
} tRemoveLock;
QD_UMD_LAYOUT_SIZE(tRemoveLock, 8);
QD_UMD_LAYOUT_OFFSET(tRemoveLock, lLock, 0);
QD_UMD_LAYOUT_OFFSET(tRemoveLock, lRemovePending, 4);

/* ======================================================================== */
/* Work-item queues                                                         */
/* ======================================================================== */

/* A work item's routine: runs on the list's worker thread with the item's
 * context; its result is ignored. */
typedef DWORD(WINAPI* tWorkItemRoutine)(PVOID Context);

/* tWorkItem - fixed, 16 bytes: one queued call. */
typedef struct tWorkItem
{
    tWorkItemRoutine WorkItemRoutine; /* never NULL in a queued item */
    PVOID Context;                    /* the argument given to the routine */
} tWorkItem;
QD_UMD_LAYOUT_SIZE(tWorkItem, 16);
QD_UMD_LAYOUT_OFFSET(tWorkItem, WorkItemRoutine, 0);
QD_UMD_LAYOUT_OFFSET(tWorkItem, Context, 8);

/* Slots of a work-item list's FIFO; one stays free, so 63 items can wait. */
#define WORK_ITEM_FIFO_SLOTS 64

/*
 * tWorkItemList - fixed, 1120 bytes: a worker thread that runs the items of
 * its FIFO one after another, in queue order. Both instances lie in the
 * main-process block; every handle is valid only in the main process.
 */
typedef struct tWorkItemList
{
    /* Block that Fifo.StoragePos is relative to (the main-process block). */
    void* pBase;
    HANDLE hThread;   /* the worker thread */
    DWORD dwThreadId; /* the worker's thread id */
    uint8_t abReserved0[4];
    HANDLE hEvent; /* unnamed auto-reset event that wakes the worker */
    HANDLE hMutex; /* unnamed mutex that guards Fifo */
    /* 1 while the list accepts and runs items, 0 once clean-up began. */
    BOOL bRun;
    uint8_t abReserved1[4];
    /* The item being run, written by the worker alone; all zero while idle. */
    tWorkItem InFlight;
    tFifo Fifo; /* over Storage: 16-byte elements, 64 slots */
    tWorkItem Storage[WORK_ITEM_FIFO_SLOTS];
} tWorkItemList;
QD_UMD_LAYOUT_SIZE(tWorkItemList, 1120);
QD_UMD_LAYOUT_OFFSET(tWorkItemList, pBase, 0);
QD_UMD_LAYOUT_OFFSET(tWorkItemList, hThread, 8);
QD_UMD_LAYOUT_OFFSET(tWorkItemList, dwThreadId, 16);
QD_UMD_LAYOUT_OFFSET(tWorkItemList, abReserved0, 20);
QD_UMD_LAYOUT_OFFSET(tWorkItemList, hEvent, 24);
QD_UMD_LAYOUT_OFFSET(tWorkItemList, hMutex, 32);
QD_UMD_LAYOUT_OFFSET(tWorkItemList, bRun, 40);
QD_UMD_LAYOUT_OFFSET(tWorkItemList, abReserved1, 44);
QD_UMD_LAYOUT_OFFSET(tWorkItemList, InFlight, 48);
QD_UMD_LAYOUT_OFFSET(tWorkItemList, Fifo, 64);
QD_UMD_LAYOUT_OFFSET(tWorkItemList, Storage, 96);

/* ======================================================================== */
/* Cursor settings                                                          */
/* ======================================================================== */

/*
 * tCursorSettings - 28 bytes: the seven system cursor settings, as read from
 * the system or from a registry snapshot (main process only). The same record
 * holds the difference between two snapshots, so the fields are signed.
 */
typedef struct tCursorSettings
{
    int32_t ButtonSwap;  /* non-zero: primary and secondary buttons swapped */
    int32_t VertScroll;  /* wheel scroll lines */
    int32_t HorizScroll; /* wheel scroll characters */
    int32_t Sensitivity; /* pointer speed */
    int32_t Threshold1;  /* first acceleration threshold */
    int32_t Threshold2;  /* second acceleration threshold */
    int32_t Speed;       /* acceleration level */
} tCursorSettings;
QD_UMD_LAYOUT_SIZE(tCursorSettings, 28);
QD_UMD_LAYOUT_OFFSET(tCursorSettings, ButtonSwap, 0);
QD_UMD_LAYOUT_OFFSET(tCursorSettings, VertScroll, 4);
QD_UMD_LAYOUT_OFFSET(tCursorSettings, HorizScroll, 8);
QD_UMD_LAYOUT_OFFSET(tCursorSettings, Sensitivity, 12);
QD_UMD_LAYOUT_OFFSET(tCursorSettings, Threshold1, 16);
QD_UMD_LAYOUT_OFFSET(tCursorSettings, Threshold2, 20);
QD_UMD_LAYOUT_OFFSET(tCursorSettings, Speed, 24);

/* ======================================================================== */
/* Record names used before their definition                                */
/* ======================================================================== */

typedef struct tDevice tDevice;
typedef struct tModelInfo tModelInfo;
typedef struct HWEvent HWEvent;
typedef struct SWEvent SWEvent;
typedef struct tGbl tGbl;
typedef struct tMainShare tMainShare;
typedef struct tMainProcess tMainProcess;
typedef struct tClientShare tClientShare;
typedef struct DevMgrApi DevMgrApi;

/* Records private to one module of the main process: only their addresses
 * appear in the shared blocks. */
struct tWAClientContext;  /* the main window's analytics context */
struct tHiResSettingNode; /* one client's wheel-resolution setting */

/* ======================================================================== */
/* Event registry records (main process only)                               */
/* ======================================================================== */

/* Slots of the two handle lookup tables of tMainProcess. */
#define SW_EVENT_LOOKUP_SLOTS 1000
#define HW_EVENT_LOOKUP_SLOTS 100

/*
 * SWEvent - fixed, 96 bytes: one client registration for one event type on
 * one device, written by the event registry from the client's QD_REG_INFO.
 * A copy of it travels to the client inside tNotifyMessage, and the
 * CompareEvent handlers judge that copy.
 */
struct SWEvent
{
    /* The registration's event type; its top byte picks the CompareEvent row. */
    QD_EVENT_TYPE EventType;
    uint8_t abReserved0[4];
    QD_DUID DUID; /* the device the client named */
    /* The registration's parameter (event filter); letter and digit keys are
     * widened to 0xFFFF in the low 16 bits. */
    uint32_t ulParam;
    uint8_t abReserved1[4];
    HWND hWnd; /* window for message delivery, valid in the client's session */
    UINT uMsg; /* message number for message delivery */
    uint8_t abReserved2[4];
    QD_EVENT_CALLBACK pfnCallback; /* valid only in the client process */
    LPARAM lParam;                 /* the message's lParam and the callback's context */
    uint64_t Reserved;             /* copied from the registration; nothing reads it */
    /* The registration's flags with QD_EVENT_FLAG_ENABLED added. */
    QD_EVENT_FLAGS dwFlags;
    uint8_t abReserved3[4];
    QD_HANDLE hHWEvent; /* EventHandle of the hardware event it hangs under */
    QD_HANDLE hSWEvent; /* its own handle: the one the client received */
    QD_POSITION Client; /* ClientPos of the registering client's tClient */
};
QD_UMD_LAYOUT_SIZE(SWEvent, 96);
QD_UMD_LAYOUT_OFFSET(SWEvent, EventType, 0);
QD_UMD_LAYOUT_OFFSET(SWEvent, abReserved0, 4);
QD_UMD_LAYOUT_OFFSET(SWEvent, DUID, 8);
QD_UMD_LAYOUT_OFFSET(SWEvent, ulParam, 16);
QD_UMD_LAYOUT_OFFSET(SWEvent, abReserved1, 20);
QD_UMD_LAYOUT_OFFSET(SWEvent, hWnd, 24);
QD_UMD_LAYOUT_OFFSET(SWEvent, uMsg, 32);
QD_UMD_LAYOUT_OFFSET(SWEvent, abReserved2, 36);
QD_UMD_LAYOUT_OFFSET(SWEvent, pfnCallback, 40);
QD_UMD_LAYOUT_OFFSET(SWEvent, lParam, 48);
QD_UMD_LAYOUT_OFFSET(SWEvent, Reserved, 56);
QD_UMD_LAYOUT_OFFSET(SWEvent, dwFlags, 64);
QD_UMD_LAYOUT_OFFSET(SWEvent, abReserved3, 68);
QD_UMD_LAYOUT_OFFSET(SWEvent, hHWEvent, 72);
QD_UMD_LAYOUT_OFFSET(SWEvent, hSWEvent, 80);
QD_UMD_LAYOUT_OFFSET(SWEvent, Client, 88);

/* A software event as the registry keeps it: the record and the next node. */
typedef struct tSWEventNode
{
    SWEvent Event;
    struct tSWEventNode* pNext; /* NULL at the end of the list */
} tSWEventNode;
QD_UMD_LAYOUT_SIZE(tSWEventNode, 104);
QD_UMD_LAYOUT_OFFSET(tSWEventNode, Event, 0);
QD_UMD_LAYOUT_OFFSET(tSWEventNode, pNext, 96);

/* A hardware event's list of registrations, in delivery order. */
typedef struct tSWEventList
{
    tSWEventNode* pHead; /* NULL when empty */
    uint32_t ulCount;
    uint8_t abReserved0[4];
} tSWEventList;
QD_UMD_LAYOUT_SIZE(tSWEventList, 16);
QD_UMD_LAYOUT_OFFSET(tSWEventList, pHead, 0);
QD_UMD_LAYOUT_OFFSET(tSWEventList, ulCount, 8);
QD_UMD_LAYOUT_OFFSET(tSWEventList, abReserved0, 12);

/*
 * HWEvent - fixed, 152 bytes: one event type on one device as served by a set
 * of plug-ins, shared by every registration of it. The providing plug-ins keep
 * its EventHandle, not its address: to raise the event they look the record
 * up with GetAndLockHardwareEventFromHandle, which takes Lock, hand it to
 * DeviceDispatchEvent, and then give the hold back by decrementing
 * Lock.lLock (InterlockedDecrement). Whoever uses the address holds Lock.
 */
struct HWEvent
{
    QD_DUID DevicePos;          /* the device: its DUID */
    QD_HANDLE EventHandle;      /* this record's handle (slot in HWEventLookup) */
    QD_EVENT_TYPE EventType;    /* written by the registry */
    uint32_t EventUMDFlag;      /* providing plug-ins: UMD_BIT(slot) each */
    tSWEventList* pSWEventList; /* its registrations, guarded by hEventListMutex */
    HANDLE hEventListMutex;
    /* Created {1, 0} by the thread that makes the record; a removal is
     * signalled on it before the record leaves the lookup table. */
    tRemoveLock Lock;
    /* One block per plug-in slot, from the main process's heap: the plug-in
     * hangs its own data here; the registry frees each with the record. */
    void* pUMDdata[UMD_MAX_INDEX];
};
QD_UMD_LAYOUT_SIZE(HWEvent, 152);
QD_UMD_LAYOUT_OFFSET(HWEvent, DevicePos, 0);
QD_UMD_LAYOUT_OFFSET(HWEvent, EventHandle, 8);
QD_UMD_LAYOUT_OFFSET(HWEvent, EventType, 16);
QD_UMD_LAYOUT_OFFSET(HWEvent, EventUMDFlag, 20);
QD_UMD_LAYOUT_OFFSET(HWEvent, pSWEventList, 24);
QD_UMD_LAYOUT_OFFSET(HWEvent, hEventListMutex, 32);
QD_UMD_LAYOUT_OFFSET(HWEvent, Lock, 40);
QD_UMD_LAYOUT_OFFSET(HWEvent, pUMDdata, 48);

/* A hardware event as the registry keeps it: the record and the next node.
 * The HWEvent address handed to plug-ins is the node's address. */
typedef struct tHWEventNode
{
    HWEvent Event;
    struct tHWEventNode* pNext; /* NULL at the end of the list */
} tHWEventNode;
QD_UMD_LAYOUT_SIZE(tHWEventNode, 160);
QD_UMD_LAYOUT_OFFSET(tHWEventNode, Event, 0);
QD_UMD_LAYOUT_OFFSET(tHWEventNode, pNext, 152);

/* Every hardware event of the main process, oldest first. */
typedef struct tHWEventList
{
    tHWEventNode* pHead; /* NULL when empty */
    uint32_t ulCount;
    uint8_t abReserved0[4];
} tHWEventList;
QD_UMD_LAYOUT_SIZE(tHWEventList, 16);
QD_UMD_LAYOUT_OFFSET(tHWEventList, pHead, 0);
QD_UMD_LAYOUT_OFFSET(tHWEventList, ulCount, 8);
QD_UMD_LAYOUT_OFFSET(tHWEventList, abReserved0, 12);

/* The clients' wheel-resolution settings, newest first. */
typedef struct tHiResSettingList
{
    struct tHiResSettingNode* pHead; /* NULL when empty */
    uint32_t ulCount;
    uint8_t abReserved0[4];
} tHiResSettingList;
QD_UMD_LAYOUT_SIZE(tHiResSettingList, 16);
QD_UMD_LAYOUT_OFFSET(tHiResSettingList, pHead, 0);
QD_UMD_LAYOUT_OFFSET(tHiResSettingList, ulCount, 8);

/* ======================================================================== */
/* Device models (main process only)                                        */
/* ======================================================================== */

/* Records in the model table at most. */
#define MODEL_TABLE_CAPACITY 1024
/* Bytes of a KEY line's element area at most. */
#define KEY_SEQUENCE_MAX_ELEMENT_BYTES 800

/*
 * KeySequence - one KEY line of a model: a node of a list in file order. The
 * element area is a run of elements, each a run of u32 words: a head word
 * (bit 0 first element, bit 1 last element, bits 7..9 / 10..12 / 13..15 the
 * index of the EVT / JMP / SET word, bits 16..23 the words before the first
 * usage word, bits 24..31 the element's word count), then the flag words,
 * then usage words (usage page << 16 | usage). The loader builds a node at
 * full size and then keeps it in a block that holds the head and only the
 * cbElements used bytes: read no element beyond cbElements.
 */
typedef struct KeySequence
{
    uint32_t ulKeyId; /* the number that opens the line */
    uint8_t abAlignment0[4];
    struct KeySequence* pNext; /* NULL at the end of the list */
    uint64_t cbElements;       /* used bytes of adwElements */
    uint32_t adwElements[KEY_SEQUENCE_MAX_ELEMENT_BYTES / sizeof(uint32_t)];
} KeySequence;
QD_UMD_LAYOUT_SIZE(KeySequence, 24 + KEY_SEQUENCE_MAX_ELEMENT_BYTES);
QD_UMD_LAYOUT_OFFSET(KeySequence, ulKeyId, 0);
QD_UMD_LAYOUT_OFFSET(KeySequence, pNext, 8);
QD_UMD_LAYOUT_OFFSET(KeySequence, cbElements, 16);
QD_UMD_LAYOUT_OFFSET(KeySequence, adwElements, 24);

/*
 * tModelInfo - fixed, 104 bytes: one device model read from a section of the
 * device INI files. The texts are NUL-terminated heap blocks of the main
 * process owned by the record; a key the section does not give leaves its
 * field 0 or NULL. Records keep their address and content once published:
 * the model table only grows while the main process runs.
 */
struct tModelInfo
{
    QD_DEVICE_MODEL Model;  /* header: device type in the top byte */
    uint32_t Sub;           /* header: sub-model number, 0 when none */
    char* sName;            /* NAME */
    char* sRegMap;          /* REG, normalised into a 256-bit map text */
    char* sCapabilities;    /* CAP */
    char* sDepth;           /* DEPTH, as written */
    char* sMinterm;         /* MINTERM */
    char* sRemap;           /* REMAP: pairs applied by the parent's model */
    KeySequence* pKeyList;  /* KEY lines, NULL when none */
    uint16_t VID;           /* USB vendor id; the maker's when only PID is given */
    uint16_t PID;           /* USB product id */
    uint16_t BcdDeviceMask; /* mask applied to the device release when comparing */
    uint16_t BcdDevice;     /* USB device release; 0 = any */
    uint32_t HxpCol;        /* HXPCOL */
    uint32_t PnId;          /* PNID */
    uint32_t DevId;         /* DEVID */
    uint32_t SubId;         /* SUBID */
    uint16_t QID;           /* QID */
    uint8_t abAlignment0[6];
    char* sFeatureCachePath; /* CACHE: path of the feature-information file */
};
QD_UMD_LAYOUT_SIZE(tModelInfo, 104);
QD_UMD_LAYOUT_OFFSET(tModelInfo, Model, 0);
QD_UMD_LAYOUT_OFFSET(tModelInfo, Sub, 4);
QD_UMD_LAYOUT_OFFSET(tModelInfo, sName, 8);
QD_UMD_LAYOUT_OFFSET(tModelInfo, sRegMap, 16);
QD_UMD_LAYOUT_OFFSET(tModelInfo, sCapabilities, 24);
QD_UMD_LAYOUT_OFFSET(tModelInfo, sDepth, 32);
QD_UMD_LAYOUT_OFFSET(tModelInfo, sMinterm, 40);
QD_UMD_LAYOUT_OFFSET(tModelInfo, sRemap, 48);
QD_UMD_LAYOUT_OFFSET(tModelInfo, pKeyList, 56);
QD_UMD_LAYOUT_OFFSET(tModelInfo, VID, 64);
QD_UMD_LAYOUT_OFFSET(tModelInfo, PID, 66);
QD_UMD_LAYOUT_OFFSET(tModelInfo, BcdDeviceMask, 68);
QD_UMD_LAYOUT_OFFSET(tModelInfo, BcdDevice, 70);
QD_UMD_LAYOUT_OFFSET(tModelInfo, HxpCol, 72);
QD_UMD_LAYOUT_OFFSET(tModelInfo, PnId, 76);
QD_UMD_LAYOUT_OFFSET(tModelInfo, DevId, 80);
QD_UMD_LAYOUT_OFFSET(tModelInfo, SubId, 84);
QD_UMD_LAYOUT_OFFSET(tModelInfo, QID, 88);
QD_UMD_LAYOUT_OFFSET(tModelInfo, abAlignment0, 90);
QD_UMD_LAYOUT_OFFSET(tModelInfo, sFeatureCachePath, 96);

/*
 * tFeatureTable - the records of one feature-information file, as
 * FeatureLoadFile builds it. The table and the file buffer come from the C
 * run-time heap of the library: release a table only with
 * FeatureFreeInfoTable.
 */
typedef struct tFeatureTable
{
    uint32_t ulCount; /* records kept */
    uint8_t abAlignment0[4];
    void* pFileBuffer; /* the whole file as read */
    /* The kept records in file order, pointing into pFileBuffer. The table
     * is allocated with room for ulCount entries (FEATURE_TABLE_SIZE). */
    tFeatureInfo* apRecords[1];
} tFeatureTable;
#define FEATURE_TABLE_SIZE(count)                                                                            \
    (offsetof(tFeatureTable, apRecords) + (size_t)(count) * sizeof(tFeatureInfo*))
QD_UMD_LAYOUT_OFFSET(tFeatureTable, ulCount, 0);
QD_UMD_LAYOUT_OFFSET(tFeatureTable, pFileBuffer, 8);
QD_UMD_LAYOUT_OFFSET(tFeatureTable, apRecords, 16);

/* ======================================================================== */
/* Device record                                                            */
/* ======================================================================== */

/* Records in the device list of tMainShare at most. */
#define MAX_DEVICES 64
/* Capability values of a device, indices 0..70. */
#define DEVICE_CAPS_COUNT 71
/* Minterms of a device at most. */
#define DEVICE_MINTERM_SLOTS 5
/* Text fields of tDevice, terminator included. */
#define DEVICE_PERSISTENT_NAME_CHARS 64
#define DEVICE_PID_STRING_CHARS      16
#define QD_MAX_MODEL_NAME            64
/* Bytes of the per-type part of tDevice. */
#define DEVICE_PER_TYPE_BYTES 1464

/* tDevice.dwDataValidFlags. */
#define DEVICE_DATA_CHANNEL_VALID 0x1u /* ulChannel holds the radio channel */
#define DEVICE_DATA_BATTERY_VALID 0x2u /* ulBatteryStatus holds the legacy status */

/* One entry of a device's function or event provider list. The entries of
 * one plug-in form one contiguous run, appended when it starts the device. */
typedef struct tProviderEntry
{
    uint32_t ulCode; /* QD_FUNCTION or QD_EVENT_TYPE */
    uint32_t ulUMD;  /* the providing plug-in slot */
} tProviderEntry;
QD_UMD_LAYOUT_SIZE(tProviderEntry, 8);

/* devMgr: the per-type part of the global device (device type 0), written by
 * the device manager under a hardware event's list mutex and read without a
 * lock; each field is one aligned store. The handles are those of the
 * hardware events of the global device's system events; all ones = nobody
 * registered. */
typedef struct tDeviceMgrPart
{
    QD_HANDLE DeviceEventArrival;        /* QD_EVENT_DEVICE_ARRIVAL */
    QD_HANDLE DeviceEventRemoval;        /* QD_EVENT_DEVICE_REMOVAL */
    QD_HANDLE UnknownDeviceEvent;        /* QD_EVENT_UNKNOWN_DEVICE */
    QD_HANDLE DeviceEventDump;           /* QD_EVENT_DEVICE_DUMP */
    QD_HANDLE UserSessionEvent;          /* QD_EVENT_USER_SESSION */
    QD_HANDLE EnumerationCompleteEvent;  /* QD_EVENT_ENUMERATION_COMPLETE */
    QD_HANDLE CursorSettingsChangeEvent; /* QD_EVENT_CURSOR_SETT_CHANGED */
    /* Client position of the client that holds exclusive arrivals; all ones = none. */
    QD_POSITION ExclusiveClient;
    /* That client's model filter (its registration's ulParam); 0 = all devices. */
    uint32_t ExclusiveFilter;
} tDeviceMgrPart;

/* mse.dwSettingsFlags: which remembered mouse setting exists. The mouse
 * handlers set SPEED to ORIENTATION and the two RESOLUTION_LIST/BUTTONS bits;
 * the plug-ins set the others together with the value fields they guard. */
#define MSE_SETTING_SPEED              0x1u
#define MSE_SETTING_ACCELERATION       0x2u
#define MSE_SETTING_CHORDING_DELAY     0x4u
#define MSE_SETTING_ORIENTATION        0x8u
#define MSE_SETTING_SMART_SCROLL       0x10u
#define MSE_SETTING_RESOLUTION_XY      0x20u
#define MSE_SETTING_REPORT_RATE        0x40u
#define MSE_SETTING_RES_CHANGE_BTN     0x80u
#define MSE_SETTING_RESOLUTION_LIST    0x200u
#define MSE_SETTING_RESOLUTION_BUTTONS 0x400u
#define MSE_SETTING_SLEEP              0x800u

#define MOUSE_PHYSICAL_BUTTONS         32
#define MOUSE_ACCELERATION_CURVES      8
#define MOUSE_ACCELERATION_CURVE_BYTES 132
/* Feature-disable registrations of a mouse, in this order: move, horizontal
 * scroll, wheel, button 0x30004, button 0x30005. */
#define MOUSE_FEATURE_DISABLE_HANDLES 5

/* One acceleration curve, written by the plug-ins: ulSize bytes of data follow. */
typedef struct tMouseAccelerationCurve
{
    uint32_t ulSize;
    uint8_t abData[MOUSE_ACCELERATION_CURVE_BYTES - sizeof(uint32_t)];
} tMouseAccelerationCurve;
QD_UMD_LAYOUT_SIZE(tMouseAccelerationCurve, MOUSE_ACCELERATION_CURVE_BYTES);

/* mse: the per-type part of a mouse. The mouse handlers remember here what
 * clients changed, so that it can be applied again after a console change, a
 * resume or a restart of the main process; "UMD" marks what only the
 * plug-ins write. */
typedef struct tMousePart
{
    uint32_t dwDataValidFlags;                               /* 0 at init */
    uint32_t dwSettingsFlags;                                /* MSE_SETTING_* */
    uint32_t ulSpeedX;                                       /* with MSE_SETTING_SPEED */
    uint32_t ulSpeedY;                                       /* with MSE_SETTING_SPEED */
    uint32_t ulAcceleration;                                 /* with MSE_SETTING_ACCELERATION */
    BOOL bSMSEnabled;                                        /* UMD: smart-scroll state */
    uint32_t SMSDisabledReasons;                             /* UMD; 0 at init */
    BOOL bRCBEnabled;                                        /* UMD: resolution-change-button state */
    uint32_t dwResolutionX;                                  /* UMD */
    uint32_t dwResolutionY;                                  /* UMD */
    uint32_t dwPrescaler;                                    /* UMD */
    QD_MOUSE_RESOLUTION_LIST_PARAM mrlFlysettings;           /* with MSE_SETTING_RESOLUTION_LIST */
    BOOL mrlFlysettingsNativeActive;                         /* UMD */
    uint32_t dwNativeToggleDpiValues[2];                     /* UMD */
    QD_MOUSE_RESOLUTION_BUTTONS_PARAM mrlFlysettingsButtons; /* with MSE_SETTING_RESOLUTION_BUTTONS */
    uint32_t dwReportRate;                                   /* UMD: report interval in milliseconds */
    uint32_t dwSleepSetting;                                 /* UMD */
    /* Logical button of physical button b at index b - 1. */
    uint32_t ulLogicalButton[MOUSE_PHYSICAL_BUTTONS];
    /* Bit b - 1: physical button b has a remembered mapping. */
    uint32_t dwButtonSwappingFlag;
    tMouseAccelerationCurve AccelerationCurve[MOUSE_ACCELERATION_CURVES]; /* UMD */
    uint32_t ulChordingDelay; /* with MSE_SETTING_CHORDING_DELAY */
    uint32_t ulOrientation;   /* with MSE_SETTING_ORIENTATION */
    /* The last QD_SET_MOUSE_WHEEL_RESOLUTION value accepted in the main process. */
    uint32_t ulWheelResolution;
    uint8_t abReserved0[4]; /* 0 at init */
    /* Registrations that suppress input for the device-feature requests;
     * all ones = none. */
    QD_HANDLE hFeatureDisable[MOUSE_FEATURE_DISABLE_HANDLES];
} tMousePart;

/* kdb.dwDataValidFlags. */
#define KDB_DATA_SECURED_VALID 0x1u /* bSecured and bSecureRequest are valid */

/* Bytes of a keyboard's key field; at most QD_MAX_KBD_KEY_LENGTH are handed out. */
#define KEYBOARD_KEY_BYTES (QD_MAX_KBD_KEY_LENGTH + 1)
/* Feature-disable registrations of a keyboard: QD_EVENT_KEYBOARD_KEY with
 * 0x0307004B, 0x0307004E, 0x03F00008, 0x03F0006E, 0x03F0008E, 0x03F0008F. */
#define KEYBOARD_FEATURE_DISABLE_HANDLES 6

/* kdb: the per-type part of a keyboard; the plug-ins write all but the
 * registration handles. */
typedef struct tKeyboardPart
{
    BOOL bCordless;            /* 0 at init */
    uint32_t dwDataValidFlags; /* KDB_DATA_* */
    BOOL bSecured;
    BOOL bSecureRequest;
    /* Bytes held in sEncryptionKey, 0 = none; cleared when a client takes it. */
    uint32_t ulKeyLength;
    /* The keyboard's key, put here by the plug-ins at run time. It is never
     * traced or dumped. */
    uint8_t sEncryptionKey[KEYBOARD_KEY_BYTES];
    uint8_t abAlignment0[3];
    /* The keyboard's internal F-Lock status registration; all ones = none. */
    QD_HANDLE hFLockNotification;
    /* Registrations that suppress keys for the device-feature requests. */
    QD_HANDLE hFeatureDisable[KEYBOARD_FEATURE_DISABLE_HANDLES];
} tKeyboardPart;

/* rcv: the per-type part of a receiver. */
typedef struct tReceiverPart
{
    BOOL bWaitLockOpen; /* 0 at init */
    /* Set by the F-Lock thread when a paired keyboard has no F-Lock key:
     * the receiver then always gets F-Lock on. */
    BOOL bForceFLockON;
} tReceiverPart;

/* dsp: the per-type part of a display; the plug-ins write every field. */
typedef struct tDisplayPart
{
    uint32_t ulVisibleTextColumns; /* non-zero for line writes */
    uint32_t ulVisibleTextLines;   /* line numbers lie below it */
    uint32_t ulMaxHorizontalScroll;
    uint32_t ulMaxLineSwapping;
    uint32_t ulBufferPerLine; /* non-zero for line writes */
    uint32_t ulMaxMonthLength;
    uint32_t dwMessages; /* bit m - 1: local message m (1..32) exists */
    uint32_t ulLEDs;
    uint32_t dwNewIcons;
} tDisplayPart;

/* Pointer to a plug-in's per-device block: pUMDinfo[slot], also by name. */
typedef struct tUMDinfoByName
{
    void* pSlot0; /* UMD_DEVICE_MGR */
    void* pPN;    /* UMD_POINTLANE */
    void* pKYRW;  /* UMD_KEYROW */
    void* pSlot3; /* UMD_DEBUG */
    void* pHXP;   /* UMD_HIDXP */
    void* pUSB;   /* UMD_USBFILT */
    void* pHIDM;  /* UMD_HIDFILT_MOUSE */
    void* pHIDC;  /* UMD_HIDFILT_CC */
    void* pHIDN;  /* UMD_HIDFILT_NAV */
    void* pMOU;   /* UMD_MOUFILT */
    void* pHIDP;  /* UMD_HIDFILT_POWER */
    void* pHIDK;  /* UMD_HIDFILT_NONCC */
    void* pSlot12;
} tUMDinfoByName;

/*
 * tDevice - fixed, 2432 bytes: one device, an item of the device list in
 * tMainShare. Every process reads it in place; it changes only in the main
 * process (the library and the plug-ins). Handles and pointers are valid only
 * in the main process. A reader that keeps using a record holds a remove lock
 * on it (or, for a plain read, makes sure no removal is pending); its fields
 * are guarded by hDeviceUMDStateMutex, then hFunctionAndEventListMutex.
 */
struct tDevice
{
    /* ---- identity ---- */
    QD_DUID DUID;        /* the record's own list position; clients name the device by it */
    QD_POSITION ThisPos; /* equal to DUID */
    /* Slot u set to 1 each time plug-in u creates or joins the record. */
    uint32_t UMDcreatedFlag[UMD_MAX_INDEX];
    LONG bStarted; /* 1 from the first complete start until the device stops */
    LONG bVisible; /* 1 while clients may see the device */
    /* The model; DeviceType << 24 (the type's generic model) until one is set.
     * Its top byte always equals DeviceType. */
    QD_DEVICE_MODEL Model;
    QD_UMD_TYPE ModelSetByUMD; /* who set Model; QD_DEVICE_LOCK = nobody */
    uint8_t abAlignment0[4];
    QD_DUID ParentDevice; /* e.g. the receiver of a wireless device; all ones = none */
    QD_DUID MasterDevice; /* all ones = none */
    QD_BUS_TYPE BusType;
    /* Device instance of the physical ancestor under which the plug-ins found
     * the device; 0 = none. Records with an equal ancestor other than 0 and an
     * equal type join when their indices are equal or either index is 0. */
    uint32_t AncestorInstance;
    QD_DEVICETYPE DeviceType; /* the row of DeviceTypeApi and of the union */
    /* Index below the ancestor; DEVICE_INDEX_FROM_RECEIVER marks one given by a receiver. */
    uint32_t DeviceIndex;

    /* ---- names, NUL-terminated ---- */
    char sPersitentName[DEVICE_PERSISTENT_NAME_CHARS]; /* UMD: serial-like name */
    char sPidString[DEVICE_PID_STRING_CHARS];          /* UMD: product-id text */
    char sModelName[QD_MAX_MODEL_NAME];                /* generic name, then the model's NAME */

    /* ---- capabilities (read through DeviceGetCapability) ---- */
    uint32_t CapsList[DEVICE_CAPS_COUNT];
    BOOL bCapsLoaded; /* CapsList is valid */

    /* ---- status and battery; the plug-ins write these ---- */
    uint32_t dwDataValidFlags; /* DEVICE_DATA_* */
    uint32_t dwEventEnabledFlags;
    uint32_t ulChannel; /* cached radio channel */
    BOOL bChannelError;
    uint32_t ulBatteryStatus;  /* legacy: byte 0 the status byte, byte 1 the second byte */
    QD_POWER_STATE PowerState; /* of an enhanced-battery device */
    uint32_t ulBatteryLevel;   /* in steps of ulBatteryRange */
    uint32_t ulBatteryRange;   /* number of level steps; 0 = unknown */
    uint32_t ulRawBatteryValue;
    uint32_t ulNominalBatteryMileage; /* battery life in seconds at 100 % */
    /* The battery-status registration made when the device started; all ones = none. */
    QD_HANDLE hEnhancedBatteryNotification;
    /* Battery log state of the main process. */
    FILETIME LogFileLastModifiedTime; /* the log's last write when the rate was computed */
    double CurrentDischargeRate;      /* 0.0 = not computed */
    int64_t LastChangeTime;           /* FILETIME value of the last logged change */

    /* ---- per-type part, chosen by DeviceType; the type's Init handler
     * initialises its member. Audio devices have none. ---- */
    union
    {
        tDeviceMgrPart devMgr; /* QD_DEVICETYPE_GLOBAL */
        tMousePart mse;        /* QD_DEVICETYPE_MOUSE */
        tKeyboardPart kdb;     /* QD_DEVICETYPE_KEYBOARD */
        tReceiverPart rcv;     /* QD_DEVICETYPE_RECEIVER */
        tDisplayPart dsp;      /* QD_DEVICETYPE_DISPLAY */
        uint8_t abPerType[DEVICE_PER_TYPE_BYTES];
    };

    /* ---- plug-in state, guarded by hDeviceUMDStateMutex ---- */
    uint32_t UMDcreated;       /* UMD_BIT of each slot that holds the record */
    uint32_t UMDstarted;       /* UMD_BIT of each slot that started it; within UMDcreated */
    uint32_t UMDremovePending; /* bit of each owner 0..13 whose DeviceRemove is under way */
    /* OR of the flavor bits given to DeviceStart; counts as started bits for minterms. */
    uint32_t UMDflavor;
    uint32_t UMDrelationship; /* UMD_BIT of the plug-in that set ParentDevice */
    /* Sets of plug-in bits, any one of which makes the device complete. */
    uint32_t MintermList[DEVICE_MINTERM_SLOTS];
    uint32_t MintermListCount;
    BOOL MintermListLoaded; /* the list came from the model */
    /* Each plug-in's private zero-filled block of the size it gave to
     * DeviceCreate; set exactly while its UMDcreated bit is. */
    union
    {
        void* pUMDinfo[UMD_MAX_INDEX];
        tUMDinfoByName UMDinfo;
    };
    HANDLE hDeviceUMDStateMutex;       /* guards the plug-in masks, start and removal */
    HANDLE hFunctionAndEventListMutex; /* guards the two provider lists */
    /* Function and event providers, heap arrays; NULL and 0 go together. */
    tProviderEntry* pFctList;
    uint32_t ulFctCount;
    uint8_t abAlignment1[4];
    tProviderEntry* pEvtList;
    uint32_t ulEvtCount;
    /* One lock per owner: plug-in slots 0..12 and QD_DEVICE_LOCK. */
    tRemoveLock RemoveLock[DEVICE_REMOVE_LOCKS];
    uint8_t abAlignment2[4];
    /* The model table record that DeviceSetModel last set; NULL until then. */
    tModelInfo* pModelInfo;
    uint32_t bProbeDevice; /* UMD: non-zero makes the device a probe */
    uint8_t abAlignment3[4];
    /* The first client that changed the device's resolution; all ones = none. */
    QD_POSITION ClientChangedDeviceSetting[1];
    uint32_t ulDeviceFamily;      /* UMD */
    uint32_t dwDeviceFamilyFlags; /* UMD */
};

/* tDevice.DeviceIndex: the index was given by a receiver. */
#define DEVICE_INDEX_FROM_RECEIVER 0x100u

QD_UMD_LAYOUT_SIZE(tDevice, 2432);
QD_UMD_LAYOUT_OFFSET(tDevice, DUID, 0);
QD_UMD_LAYOUT_OFFSET(tDevice, ThisPos, 8);
QD_UMD_LAYOUT_OFFSET(tDevice, UMDcreatedFlag, 16);
QD_UMD_LAYOUT_OFFSET(tDevice, bStarted, 68);
QD_UMD_LAYOUT_OFFSET(tDevice, bVisible, 72);
QD_UMD_LAYOUT_OFFSET(tDevice, Model, 76);
QD_UMD_LAYOUT_OFFSET(tDevice, ModelSetByUMD, 80);
QD_UMD_LAYOUT_OFFSET(tDevice, abAlignment0, 84);
QD_UMD_LAYOUT_OFFSET(tDevice, ParentDevice, 88);
QD_UMD_LAYOUT_OFFSET(tDevice, MasterDevice, 96);
QD_UMD_LAYOUT_OFFSET(tDevice, BusType, 104);
QD_UMD_LAYOUT_OFFSET(tDevice, AncestorInstance, 108);
QD_UMD_LAYOUT_OFFSET(tDevice, DeviceType, 112);
QD_UMD_LAYOUT_OFFSET(tDevice, DeviceIndex, 116);
QD_UMD_LAYOUT_OFFSET(tDevice, sPersitentName, 120);
QD_UMD_LAYOUT_OFFSET(tDevice, sPidString, 184);
QD_UMD_LAYOUT_OFFSET(tDevice, sModelName, 200);
QD_UMD_LAYOUT_OFFSET(tDevice, CapsList, 264);
QD_UMD_LAYOUT_OFFSET(tDevice, bCapsLoaded, 548);
QD_UMD_LAYOUT_OFFSET(tDevice, dwDataValidFlags, 552);
QD_UMD_LAYOUT_OFFSET(tDevice, dwEventEnabledFlags, 556);
QD_UMD_LAYOUT_OFFSET(tDevice, ulChannel, 560);
QD_UMD_LAYOUT_OFFSET(tDevice, bChannelError, 564);
QD_UMD_LAYOUT_OFFSET(tDevice, ulBatteryStatus, 568);
QD_UMD_LAYOUT_OFFSET(tDevice, PowerState, 572);
QD_UMD_LAYOUT_OFFSET(tDevice, ulBatteryLevel, 576);
QD_UMD_LAYOUT_OFFSET(tDevice, ulBatteryRange, 580);
QD_UMD_LAYOUT_OFFSET(tDevice, ulRawBatteryValue, 584);
QD_UMD_LAYOUT_OFFSET(tDevice, ulNominalBatteryMileage, 588);
QD_UMD_LAYOUT_OFFSET(tDevice, hEnhancedBatteryNotification, 592);
QD_UMD_LAYOUT_OFFSET(tDevice, LogFileLastModifiedTime, 600);
QD_UMD_LAYOUT_OFFSET(tDevice, CurrentDischargeRate, 608);
QD_UMD_LAYOUT_OFFSET(tDevice, LastChangeTime, 616);
QD_UMD_LAYOUT_OFFSET(tDevice, abPerType, 624);
QD_UMD_LAYOUT_OFFSET(tDevice, UMDcreated, 2088);
QD_UMD_LAYOUT_OFFSET(tDevice, UMDstarted, 2092);
QD_UMD_LAYOUT_OFFSET(tDevice, UMDremovePending, 2096);
QD_UMD_LAYOUT_OFFSET(tDevice, UMDflavor, 2100);
QD_UMD_LAYOUT_OFFSET(tDevice, UMDrelationship, 2104);
QD_UMD_LAYOUT_OFFSET(tDevice, MintermList, 2108);
QD_UMD_LAYOUT_OFFSET(tDevice, MintermListCount, 2128);
QD_UMD_LAYOUT_OFFSET(tDevice, MintermListLoaded, 2132);
QD_UMD_LAYOUT_OFFSET(tDevice, pUMDinfo, 2136);
QD_UMD_LAYOUT_OFFSET(tDevice, hDeviceUMDStateMutex, 2240);
QD_UMD_LAYOUT_OFFSET(tDevice, hFunctionAndEventListMutex, 2248);
QD_UMD_LAYOUT_OFFSET(tDevice, pFctList, 2256);
QD_UMD_LAYOUT_OFFSET(tDevice, ulFctCount, 2264);
QD_UMD_LAYOUT_OFFSET(tDevice, abAlignment1, 2268);
QD_UMD_LAYOUT_OFFSET(tDevice, pEvtList, 2272);
QD_UMD_LAYOUT_OFFSET(tDevice, ulEvtCount, 2280);
QD_UMD_LAYOUT_OFFSET(tDevice, RemoveLock, 2284);
QD_UMD_LAYOUT_OFFSET(tDevice, abAlignment2, 2396);
QD_UMD_LAYOUT_OFFSET(tDevice, pModelInfo, 2400);
QD_UMD_LAYOUT_OFFSET(tDevice, bProbeDevice, 2408);
QD_UMD_LAYOUT_OFFSET(tDevice, abAlignment3, 2412);
QD_UMD_LAYOUT_OFFSET(tDevice, ClientChangedDeviceSetting, 2416);
QD_UMD_LAYOUT_OFFSET(tDevice, ulDeviceFamily, 2424);
QD_UMD_LAYOUT_OFFSET(tDevice, dwDeviceFamilyFlags, 2428);

/* The named plug-in blocks alias pUMDinfo slot for slot. */
QD_UMD_LAYOUT_OFFSET(tDevice, UMDinfo.pSlot0, 2136 + 8 * UMD_DEVICE_MGR);
QD_UMD_LAYOUT_OFFSET(tDevice, UMDinfo.pPN, 2136 + 8 * UMD_POINTLANE);
QD_UMD_LAYOUT_OFFSET(tDevice, UMDinfo.pKYRW, 2136 + 8 * UMD_KEYROW);
QD_UMD_LAYOUT_OFFSET(tDevice, UMDinfo.pSlot3, 2136 + 8 * UMD_DEBUG);
QD_UMD_LAYOUT_OFFSET(tDevice, UMDinfo.pHXP, 2136 + 8 * UMD_HIDXP);
QD_UMD_LAYOUT_OFFSET(tDevice, UMDinfo.pUSB, 2136 + 8 * UMD_USBFILT);
QD_UMD_LAYOUT_OFFSET(tDevice, UMDinfo.pHIDM, 2136 + 8 * UMD_HIDFILT_MOUSE);
QD_UMD_LAYOUT_OFFSET(tDevice, UMDinfo.pHIDC, 2136 + 8 * UMD_HIDFILT_CC);
QD_UMD_LAYOUT_OFFSET(tDevice, UMDinfo.pHIDN, 2136 + 8 * UMD_HIDFILT_NAV);
QD_UMD_LAYOUT_OFFSET(tDevice, UMDinfo.pMOU, 2136 + 8 * UMD_MOUFILT);
QD_UMD_LAYOUT_OFFSET(tDevice, UMDinfo.pHIDP, 2136 + 8 * UMD_HIDFILT_POWER);
QD_UMD_LAYOUT_OFFSET(tDevice, UMDinfo.pHIDK, 2136 + 8 * UMD_HIDFILT_NONCC);
QD_UMD_LAYOUT_OFFSET(tDevice, UMDinfo.pSlot12, 2136 + 8 * 12);

/* devMgr, offsets within tDevice. */
QD_UMD_LAYOUT_OFFSET(tDevice, devMgr.DeviceEventArrival, 624);
QD_UMD_LAYOUT_OFFSET(tDevice, devMgr.DeviceEventRemoval, 632);
QD_UMD_LAYOUT_OFFSET(tDevice, devMgr.UnknownDeviceEvent, 640);
QD_UMD_LAYOUT_OFFSET(tDevice, devMgr.DeviceEventDump, 648);
QD_UMD_LAYOUT_OFFSET(tDevice, devMgr.UserSessionEvent, 656);
QD_UMD_LAYOUT_OFFSET(tDevice, devMgr.EnumerationCompleteEvent, 664);
QD_UMD_LAYOUT_OFFSET(tDevice, devMgr.CursorSettingsChangeEvent, 672);
QD_UMD_LAYOUT_OFFSET(tDevice, devMgr.ExclusiveClient, 680);
QD_UMD_LAYOUT_OFFSET(tDevice, devMgr.ExclusiveFilter, 688);

/* mse, offsets within tDevice; it fills the per-type part exactly. */
QD_UMD_LAYOUT_SIZE(tMousePart, DEVICE_PER_TYPE_BYTES);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.dwDataValidFlags, 624);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.dwSettingsFlags, 628);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.ulSpeedX, 632);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.ulSpeedY, 636);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.ulAcceleration, 640);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.bSMSEnabled, 644);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.SMSDisabledReasons, 648);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.bRCBEnabled, 652);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.dwResolutionX, 656);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.dwResolutionY, 660);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.dwPrescaler, 664);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.mrlFlysettings, 668);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.mrlFlysettings.ulResolutionX, 672);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.mrlFlysettings.ulResolutionY, 736);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.mrlFlysettings.ulResolutionCount, 800);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.mrlFlysettings.ulCurrentIndex, 804);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.mrlFlysettingsNativeActive, 808);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.dwNativeToggleDpiValues, 812);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.mrlFlysettingsButtons, 820);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.dwReportRate, 836);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.dwSleepSetting, 840);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.ulLogicalButton, 844);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.dwButtonSwappingFlag, 972);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.AccelerationCurve, 976);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.ulChordingDelay, 2032);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.ulOrientation, 2036);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.ulWheelResolution, 2040);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.abReserved0, 2044);
QD_UMD_LAYOUT_OFFSET(tDevice, mse.hFeatureDisable, 2048);

/* kdb, offsets within tDevice. */
QD_UMD_LAYOUT_OFFSET(tDevice, kdb.bCordless, 624);
QD_UMD_LAYOUT_OFFSET(tDevice, kdb.dwDataValidFlags, 628);
QD_UMD_LAYOUT_OFFSET(tDevice, kdb.bSecured, 632);
QD_UMD_LAYOUT_OFFSET(tDevice, kdb.bSecureRequest, 636);
QD_UMD_LAYOUT_OFFSET(tDevice, kdb.ulKeyLength, 640);
QD_UMD_LAYOUT_OFFSET(tDevice, kdb.sEncryptionKey, 644);
QD_UMD_LAYOUT_OFFSET(tDevice, kdb.abAlignment0, 709);
QD_UMD_LAYOUT_OFFSET(tDevice, kdb.hFLockNotification, 712);
QD_UMD_LAYOUT_OFFSET(tDevice, kdb.hFeatureDisable, 720);
QD_STATIC_ASSERT(sizeof(tKeyboardPart) <= DEVICE_PER_TYPE_BYTES, "kdb must fit the per-type part");

/* rcv, offsets within tDevice. */
QD_UMD_LAYOUT_OFFSET(tDevice, rcv.bWaitLockOpen, 624);
QD_UMD_LAYOUT_OFFSET(tDevice, rcv.bForceFLockON, 628);

/* dsp, offsets within tDevice. */
QD_UMD_LAYOUT_OFFSET(tDevice, dsp.ulVisibleTextColumns, 624);
QD_UMD_LAYOUT_OFFSET(tDevice, dsp.ulVisibleTextLines, 628);
QD_UMD_LAYOUT_OFFSET(tDevice, dsp.ulMaxHorizontalScroll, 632);
QD_UMD_LAYOUT_OFFSET(tDevice, dsp.ulMaxLineSwapping, 636);
QD_UMD_LAYOUT_OFFSET(tDevice, dsp.ulBufferPerLine, 640);
QD_UMD_LAYOUT_OFFSET(tDevice, dsp.ulMaxMonthLength, 644);
QD_UMD_LAYOUT_OFFSET(tDevice, dsp.dwMessages, 648);
QD_UMD_LAYOUT_OFFSET(tDevice, dsp.ulLEDs, 652);
QD_UMD_LAYOUT_OFFSET(tDevice, dsp.dwNewIcons, 656);

/* ======================================================================== */
/* Remove-lock helpers for plug-ins                                         */
/* ======================================================================== */

/*
 * A plug-in that keeps using a device record outside a service call holds a
 * remove lock on it, so that the record cannot be removed meanwhile. The
 * service table hands out records under a lock (DeviceCreate,
 * DeviceGetAndLock) but has no service that releases one; these two helpers
 * take and release a lock on the record's own counters, exactly as the
 * library does, so the library and its plug-ins can mix them freely.
 *
 * Owners: a plug-in slot 0..12, QD_DEVICE_LOCK, or QD_ALL_UMDS for slots
 * 0..12 together. Slots 1..12 may lock only a device they created. Any other
 * owner value is refused.
 */

/* The first and one-past-last RemoveLock index that an owner stands for;
 * FALSE for an owner that names no lock. */
static inline BOOL UmdRemoveLockRange(uint32_t DeviceUMD, uint32_t* pFirst, uint32_t* pEnd)
{
    if (DeviceUMD == QD_ALL_UMDS) {
        *pFirst = 0;
        *pEnd = UMD_MAX_INDEX;
        return TRUE;
    }
    if (DeviceUMD > QD_DEVICE_LOCK)
        return FALSE;
    *pFirst = DeviceUMD;
    *pEnd = DeviceUMD + 1;
    return TRUE;
}

/*
 * Takes the owner's remove lock on pDevice (for QD_ALL_UMDS: the locks of
 * slots 0..12, in ascending order). Returns TRUE when the caller holds it and
 * must release it with UmdReleaseDeviceRemoveLock. Returns FALSE, holding
 * nothing, when pDevice is NULL, when a slot 1..12 did not create the device,
 * or when a removal is pending for any slot of the range (the slots already
 * taken are given back in descending order). Never blocks.
 */
static inline BOOL UmdAcquireDeviceRemoveLock(uint32_t DeviceUMD, tDevice* pDevice)
{
    uint32_t first = 0;
    uint32_t end = 0;
    if (pDevice == NULL || !UmdRemoveLockRange(DeviceUMD, &first, &end))
        return FALSE;
    if (DeviceUMD >= 1 && DeviceUMD < UMD_MAX_INDEX && (pDevice->UMDcreated & UMD_BIT(DeviceUMD)) == 0)
        return FALSE;
    for (uint32_t i = first; i < end; ++i) {
        InterlockedIncrement(&pDevice->RemoveLock[i].lLock);
        /* The hold is counted before the test: a remover that marks the slot
         * after it waits for this holder. */
        if (InterlockedCompareExchange(&pDevice->RemoveLock[i].lRemovePending, 0, 0) <= 0)
            continue;
        for (uint32_t j = i + 1; j-- > first;)
            InterlockedDecrement(&pDevice->RemoveLock[j].lLock);
        return FALSE;
    }
    return TRUE;
}

/*
 * Releases a lock taken with UmdAcquireDeviceRemoveLock (or handed out by
 * DeviceCreate or DeviceGetAndLock) for the same owner. Returns FALSE only
 * for a NULL device or an owner that names no lock.
 */
static inline BOOL UmdReleaseDeviceRemoveLock(uint32_t DeviceUMD, tDevice* pDevice)
{
    uint32_t first = 0;
    uint32_t end = 0;
    if (pDevice == NULL || !UmdRemoveLockRange(DeviceUMD, &first, &end))
        return FALSE;
    for (uint32_t i = first; i < end; ++i)
        InterlockedDecrement(&pDevice->RemoveLock[i].lLock);
    return TRUE;
}

/* ======================================================================== */
/* Per-device-type handlers and the per-process block                       */
/* ======================================================================== */

/* Rows of DeviceTypeApi: one per QD_DEVICETYPE, global device 0 to audio 5. */
#define DEVICE_TYPE_API_ROWS 6

/* Init: a new record, main process (DeviceCreate). */
typedef void (*PFN_DeviceTypeInit)(tDevice* pDevice);
/* Start: the device's first complete start, main process. */
typedef void (*PFN_DeviceTypeStart)(tDevice* pDevice);
/* Stop: the device stops, with the flags given to DeviceRemove. */
typedef void (*PFN_DeviceTypeStop)(tDevice* pDevice, uint32_t dwFlags);
/* CompareEvent: judges one registration (a private copy of its SWEvent)
 * against an event's data and extra bytes; main process. */
typedef COMPARE_RESULT (*PFN_DeviceTypeCompareEvent)(tDevice* pDevice, SWEvent* pSWEvent,
                                                     uint64_t ulEventParam, void* pExtra);
/* PreDeviceControl: runs in the calling process before a request is sent.
 * QD_MORE_PROCESSING_REQUIRED sends the request on; any other status is the
 * request's answer. It may replace *ppParam by a block of its own and change
 * *pulSize; the Post handler of the same type then restores and frees it. */
typedef QD_STATUS (*PFN_DeviceTypePreDeviceControl)(tDevice* pDevice, QD_FUNCTION Function, void** ppParam,
                                                    uint32_t* pulSize);
/* PostDeviceControl: runs after every request whose parameter passed
 * validation; may change the status and must put the caller's pointer back. */
typedef void (*PFN_DeviceTypePostDeviceControl)(tDevice* pDevice, QD_FUNCTION Function, void** ppParam,
                                                QD_STATUS* pStatus);
/* IsEventValid: runs in the registering process; QD_SUCCESS accepts the
 * registration, which it may rewrite. pReserved is NULL. */
typedef QD_STATUS (*PFN_DeviceTypeIsEventValid)(tDevice* pDevice, QD_REG_INFO* pRegInfo, void* pReserved);
/* RestoreAllSettings: applies the remembered settings again, main process. */
typedef void (*PFN_DeviceTypeRestoreAllSettings)(tDevice* pDevice, RESTORE_REASON Reason);

/*
 * DeviceTypeApi - fixed, 64 bytes: the handlers of one device type. Every
 * process fills the table identically at start-up, so a client runs the
 * pre, post and validity handlers itself. A NULL slot means the type has no
 * such handler; callers test the slot first (every row has IsEventValid).
 */
typedef struct DeviceTypeApi
{
    PFN_DeviceTypeInit Init;
    PFN_DeviceTypeStart Start;
    PFN_DeviceTypeStop Stop;
    PFN_DeviceTypeCompareEvent CompareEvent;
    PFN_DeviceTypePreDeviceControl PreDeviceControl;
    PFN_DeviceTypePostDeviceControl PostDeviceControl;
    PFN_DeviceTypeIsEventValid IsEventValid;
    PFN_DeviceTypeRestoreAllSettings RestoreAllSettings;
} DeviceTypeApi;
QD_UMD_LAYOUT_SIZE(DeviceTypeApi, 64);
QD_UMD_LAYOUT_OFFSET(DeviceTypeApi, Init, 0);
QD_UMD_LAYOUT_OFFSET(DeviceTypeApi, Start, 8);
QD_UMD_LAYOUT_OFFSET(DeviceTypeApi, Stop, 16);
QD_UMD_LAYOUT_OFFSET(DeviceTypeApi, CompareEvent, 24);
QD_UMD_LAYOUT_OFFSET(DeviceTypeApi, PreDeviceControl, 32);
QD_UMD_LAYOUT_OFFSET(DeviceTypeApi, PostDeviceControl, 40);
QD_UMD_LAYOUT_OFFSET(DeviceTypeApi, IsEventValid, 48);
QD_UMD_LAYOUT_OFFSET(DeviceTypeApi, RestoreAllSettings, 56);

/*
 * tGbl - fixed, 744 bytes: the per-process block (g_pGbl), zero-filled from
 * the process heap at process attach and freed at detach. Plug-ins receive
 * the main process's block through DevMgrApi.pGbl; all handles are this
 * process's own.
 */
struct tGbl
{
    uint32_t ulProcessType; /* PROCESS_* */
    uint8_t abAlignment0[4];
    /* Given to every named object, the notification pipe and the shared
     * mapping; NULL except in the service. */
    SECURITY_ATTRIBUTES* pSecurityAttributes;
    /* Priority class before the boost; 0 when the class was not changed. */
    uint32_t dwDefaultPriorityClass;
    uint32_t dwOsVersion;        /* OS code; readers compare it with 7, 8 and 9 */
    uint32_t dwFlags;            /* FLAG_*: registry "Flags" */
    char szModulePath[MAX_PATH]; /* folder of the library, ending with its separator */
    HANDLE hMapFileObject;       /* the file mapping of tMainShare */
    HMODULE hUser32Module;       /* loaded by the main process; NULL elsewhere */
    uint32_t bDelayedInitDone;   /* TRUE once the start-up handshake has finished */
    uint8_t abAlignment1[4];
    HANDLE hDelayedInitThread;         /* a client's handshake thread; NULL in the main process */
    HANDLE hFLockChangeEvent;          /* "QD_ZARN_FLockChangeEvent" */
    HANDLE hKeyboardConfigChangeEvent; /* "QD_ZARN_KeyboardCgfChangeEvent" */
    HANDLE hDeviceListMutex;           /* "QD_ZARN_DeviceListWriterMutex" */
    HANDLE hClientListMutex;           /* "QD_ZARN_ClientListWriterMutex" */
    HANDLE hIoFctMainFifoMutex;        /* "QD_ZARN_MainIoFctFifoApiMutex" */
    struct DeviceTypeApi DeviceTypeApi[DEVICE_TYPE_API_ROWS];
};
QD_UMD_LAYOUT_SIZE(tGbl, 744);
QD_UMD_LAYOUT_OFFSET(tGbl, ulProcessType, 0);
QD_UMD_LAYOUT_OFFSET(tGbl, abAlignment0, 4);
QD_UMD_LAYOUT_OFFSET(tGbl, pSecurityAttributes, 8);
QD_UMD_LAYOUT_OFFSET(tGbl, dwDefaultPriorityClass, 16);
QD_UMD_LAYOUT_OFFSET(tGbl, dwOsVersion, 20);
QD_UMD_LAYOUT_OFFSET(tGbl, dwFlags, 24);
QD_UMD_LAYOUT_OFFSET(tGbl, szModulePath, 28);
QD_UMD_LAYOUT_OFFSET(tGbl, hMapFileObject, 288);
QD_UMD_LAYOUT_OFFSET(tGbl, hUser32Module, 296);
QD_UMD_LAYOUT_OFFSET(tGbl, bDelayedInitDone, 304);
QD_UMD_LAYOUT_OFFSET(tGbl, abAlignment1, 308);
QD_UMD_LAYOUT_OFFSET(tGbl, hDelayedInitThread, 312);
QD_UMD_LAYOUT_OFFSET(tGbl, hFLockChangeEvent, 320);
QD_UMD_LAYOUT_OFFSET(tGbl, hKeyboardConfigChangeEvent, 328);
QD_UMD_LAYOUT_OFFSET(tGbl, hDeviceListMutex, 336);
QD_UMD_LAYOUT_OFFSET(tGbl, hClientListMutex, 344);
QD_UMD_LAYOUT_OFFSET(tGbl, hIoFctMainFifoMutex, 352);
QD_UMD_LAYOUT_OFFSET(tGbl, DeviceTypeApi, 360);

/* ======================================================================== */
/* The client link                                                          */
/* ======================================================================== */

/* Request and reply pipe pairs of a process: requests in flight at most. */
#define CLIENT_PIPE_SLOTS 4

/*
 * tClientShare - fixed, 296 bytes: one process's side of its link to the main
 * process (g_pClientShare). In a client it is an unnamed mapping of its own,
 * which the main process maps too while the client is registered; in the
 * main process it is a heap block. Handles are the client's own, except the
 * fields ending in "Main", which hold the copies duplicated into the main
 * process.
 */
struct tClientShare
{
    struct shareHeader shareHeader; /* lSize 296 */
    /* Position of this process's tClient in the client list; QD_INVALID_POS
     * until registered. */
    QD_POSITION ThisPos;
    uint32_t bClientInitialized; /* TRUE once the main process holds the client's handles */
    LONG lOpenInstances;         /* QD_Open calls not yet closed */
    /* Bytes written to the notification pipe and not yet read: the main
     * process adds, the reader subtracts, both interlocked. */
    LONG lInPipeBytes;
    /* Sequence number of the next notification; used and incremented by the
     * main process. */
    uint32_t ulNotifySequence;
    HANDLE hNotificationThread;
    HANDLE hNotificationStopEvent;
    HANDLE hClientShareMapping; /* the client's mapping of this block; NULL in the main process */
    HANDLE hCreateEvent;        /* "QD_ZARN_ClientManagerEvent" */
    HANDLE hIoDataMutex;        /* the client's; its slots are claimed by compare-exchange */
    HANDLE hIoDataMutexMain;
    uint32_t bPipeSlotBusy[CLIENT_PIPE_SLOTS]; /* 1 while a request owns the slot's pipe pair */
    HANDLE hIoControlEvent;                    /* "QD_ZARN_IoControlThreadApiEvent" */
    HANDLE hReplyPipeRead[CLIENT_PIPE_SLOTS];  /* the client reads replies here */
    HANDLE hReplyPipeWrite[CLIENT_PIPE_SLOTS];
    HANDLE hRequestPipeRead[CLIENT_PIPE_SLOTS];
    HANDLE hRequestPipeWrite[CLIENT_PIPE_SLOTS]; /* the client writes requests here */
    HANDLE hRequestPipeReadMain[CLIENT_PIPE_SLOTS];
    HANDLE hReplyPipeWriteMain[CLIENT_PIPE_SLOTS];
};
QD_UMD_LAYOUT_SIZE(tClientShare, 296);
QD_UMD_LAYOUT_OFFSET(tClientShare, shareHeader, 0);
QD_UMD_LAYOUT_OFFSET(tClientShare, ThisPos, 8);
QD_UMD_LAYOUT_OFFSET(tClientShare, bClientInitialized, 16);
QD_UMD_LAYOUT_OFFSET(tClientShare, lOpenInstances, 20);
QD_UMD_LAYOUT_OFFSET(tClientShare, lInPipeBytes, 24);
QD_UMD_LAYOUT_OFFSET(tClientShare, ulNotifySequence, 28);
QD_UMD_LAYOUT_OFFSET(tClientShare, hNotificationThread, 32);
QD_UMD_LAYOUT_OFFSET(tClientShare, hNotificationStopEvent, 40);
QD_UMD_LAYOUT_OFFSET(tClientShare, hClientShareMapping, 48);
QD_UMD_LAYOUT_OFFSET(tClientShare, hCreateEvent, 56);
QD_UMD_LAYOUT_OFFSET(tClientShare, hIoDataMutex, 64);
QD_UMD_LAYOUT_OFFSET(tClientShare, hIoDataMutexMain, 72);
QD_UMD_LAYOUT_OFFSET(tClientShare, bPipeSlotBusy, 80);
QD_UMD_LAYOUT_OFFSET(tClientShare, hIoControlEvent, 96);
QD_UMD_LAYOUT_OFFSET(tClientShare, hReplyPipeRead, 104);
QD_UMD_LAYOUT_OFFSET(tClientShare, hReplyPipeWrite, 136);
QD_UMD_LAYOUT_OFFSET(tClientShare, hRequestPipeRead, 168);
QD_UMD_LAYOUT_OFFSET(tClientShare, hRequestPipeWrite, 200);
QD_UMD_LAYOUT_OFFSET(tClientShare, hRequestPipeReadMain, 232);
QD_UMD_LAYOUT_OFFSET(tClientShare, hReplyPipeWriteMain, 264);

/* Records in the client list of tMainShare at most. */
#define MAX_CLIENTS 32

/*
 * tClient - fixed, 96 bytes: a client's record in the client list. The client
 * writes it when it registers; the main process's client manager fills the
 * rest. Pointers and handles are valid only in the main process, except
 * hMappingClient.
 */
typedef struct tClient
{
    uint32_t dwProcessId; /* 0 once the client has left */
    uint8_t abAlignment0[4];
    /* The record's own list position: names the client in requests,
     * registrations and settings marks. */
    QD_POSITION ClientPos;
    uint32_t bNewClient; /* set at registration, cleared once the client manager attached it */
    uint32_t bUnloading; /* set when the client leaves */
    tClientShare* pData; /* the client's tClientShare as mapped in the main process */
    tRemoveLock RemoveLock;
    HANDLE hWatchdogThread;
    HANDLE hStopWatchdogThreadEvent;
    HANDLE hClientProcess;
    HANDLE hMappingMain;         /* the client's mapping, duplicated into the main process */
    HANDLE hMappingClient;       /* the client's own mapping handle value; 0 after an orderly exit */
    HANDLE hNotificationPipe;    /* write end of the client's notification pipe */
    uint32_t bPipeWriteTimedOut; /* the last notification write to this client timed out */
    uint8_t abAlignment1[4];
} tClient;
QD_UMD_LAYOUT_SIZE(tClient, 96);
QD_UMD_LAYOUT_OFFSET(tClient, dwProcessId, 0);
QD_UMD_LAYOUT_OFFSET(tClient, abAlignment0, 4);
QD_UMD_LAYOUT_OFFSET(tClient, ClientPos, 8);
QD_UMD_LAYOUT_OFFSET(tClient, bNewClient, 16);
QD_UMD_LAYOUT_OFFSET(tClient, bUnloading, 20);
QD_UMD_LAYOUT_OFFSET(tClient, pData, 24);
QD_UMD_LAYOUT_OFFSET(tClient, RemoveLock, 32);
QD_UMD_LAYOUT_OFFSET(tClient, hWatchdogThread, 40);
QD_UMD_LAYOUT_OFFSET(tClient, hStopWatchdogThreadEvent, 48);
QD_UMD_LAYOUT_OFFSET(tClient, hClientProcess, 56);
QD_UMD_LAYOUT_OFFSET(tClient, hMappingMain, 64);
QD_UMD_LAYOUT_OFFSET(tClient, hMappingClient, 72);
QD_UMD_LAYOUT_OFFSET(tClient, hNotificationPipe, 80);
QD_UMD_LAYOUT_OFFSET(tClient, bPipeWriteTimedOut, 88);
QD_UMD_LAYOUT_OFFSET(tClient, abAlignment1, 92);

/*
 * IOFctData - fixed: the header of the request block that a client writes to
 * a request pipe and the main process writes back on the reply pipe. The
 * parameter bytes follow the header: InSize of them in a request, OutSize in
 * a reply.
 */
typedef struct IOFctData
{
    /* From tMainShare.lRequestCounter; the main process answers only when it
     * equals the FIFO entry's. */
    uint32_t lRequestId;
    QD_STATUS Status; /* QD_INTERNAL_ERROR until the main process sets it */
    uint32_t InSize;  /* parameter bytes sent */
    uint32_t OutSize; /* output bytes, set by the main process; never above InSize */
} IOFctData;
QD_UMD_LAYOUT_SIZE(IOFctData, 16);
QD_UMD_LAYOUT_OFFSET(IOFctData, lRequestId, 0);
QD_UMD_LAYOUT_OFFSET(IOFctData, Status, 4);
QD_UMD_LAYOUT_OFFSET(IOFctData, InSize, 8);
QD_UMD_LAYOUT_OFFSET(IOFctData, OutSize, 12);

/* The parameter bytes of a request block. */
#define IOFCT_DATA_BYTES(pIoFctData) ((uint8_t*)(pIoFctData) + sizeof(IOFctData))

/*
 * tIoFct - fixed, 48 bytes: one request in the request FIFO of tMainShare,
 * written by the client; the same record is handed to the in-process road.
 */
typedef struct tIoFct
{
    QD_POSITION Client; /* ClientPos of the requesting process */
    QD_DUID DUID;       /* the device, after the global-device substitution */
    QD_FUNCTION Function;
    uint32_t dwThreadId; /* the calling thread */
    uint32_t lRequestId; /* the request block's lRequestId */
    uint8_t abAlignment0[4];
    /* The request block in the main process: set by the in-process road, or
     * by the request thread to its own copy after reading the pipe. */
    IOFctData* pIOFctData;
    uint32_t ulTotalSize; /* sizeof(IOFctData) + the parameter size */
    uint32_t ulPipeSlot;  /* the client's pipe slot 0..3 (client entries only) */
} tIoFct;
QD_UMD_LAYOUT_SIZE(tIoFct, 48);
QD_UMD_LAYOUT_OFFSET(tIoFct, Client, 0);
QD_UMD_LAYOUT_OFFSET(tIoFct, DUID, 8);
QD_UMD_LAYOUT_OFFSET(tIoFct, Function, 16);
QD_UMD_LAYOUT_OFFSET(tIoFct, dwThreadId, 20);
QD_UMD_LAYOUT_OFFSET(tIoFct, lRequestId, 24);
QD_UMD_LAYOUT_OFFSET(tIoFct, abAlignment0, 28);
QD_UMD_LAYOUT_OFFSET(tIoFct, pIOFctData, 32);
QD_UMD_LAYOUT_OFFSET(tIoFct, ulTotalSize, 40);
QD_UMD_LAYOUT_OFFSET(tIoFct, ulPipeSlot, 44);

/* One function descriptor: how QD_DeviceControl validates a request. */
typedef struct tFctDesc
{
    QD_FUNCTION ulFunction; /* the full code; a code is looked up by its index */
    /* Parameter bytes, or the minimum for a PARAM_VAR_SIZE parameter. */
    uint32_t ulSize;
    uint32_t ulFlags;       /* PARAM_* */
    uint8_t abReserved0[4]; /* 0 */
} tFctDesc;
QD_UMD_LAYOUT_SIZE(tFctDesc, 16);
QD_UMD_LAYOUT_OFFSET(tFctDesc, ulFunction, 0);
QD_UMD_LAYOUT_OFFSET(tFctDesc, ulSize, 4);
QD_UMD_LAYOUT_OFFSET(tFctDesc, ulFlags, 8);
QD_UMD_LAYOUT_OFFSET(tFctDesc, abReserved0, 12);

/* One row of FctDescTable, indexed by a code's device type (code >> 24). */
typedef struct tFctDescTableRow
{
    const tFctDesc* pFctDesc; /* the type's descriptors, by index */
    uint32_t ulCount;
    uint8_t abAlignment0[4];
} tFctDescTableRow;
QD_UMD_LAYOUT_SIZE(tFctDescTableRow, 16);

/* ======================================================================== */
/* Main shared memory                                                       */
/* ======================================================================== */

/* Slots of the request FIFO; one stays free, so 127 requests can wait. */
#define IOFCT_FIFO_SLOTS 128

/* A device-list slot: the item header and the record. */
typedef struct tDeviceListSlot
{
    tListItem Header;
    tDevice Device;
} tDeviceListSlot;
QD_UMD_LAYOUT_SIZE(tDeviceListSlot, LIST_ITEM_HEADER_SIZE + 2432);

/* A client-list slot: the item header and the record. */
typedef struct tClientListSlot
{
    tListItem Header;
    tClient Client;
} tClientListSlot;
QD_UMD_LAYOUT_SIZE(tClientListSlot, LIST_ITEM_HEADER_SIZE + 96);

/*
 * tMainShare - fixed, 167392 bytes: the memory that every process maps
 * ("QD_ZARN_SharedGblMem", g_pMainShare; plug-ins: DevMgrApi.pMainShare).
 * The process that creates it lays it out. Guards: deviceList and the device
 * records' links by the device-list mutex, clientList by the client-list
 * mutex, the request FIFO by its own mutex (all three in tGbl);
 * lRequestCounter and shareHeader.lCounter change only by interlocked
 * increments.
 */
struct tMainShare
{
    struct shareHeader shareHeader; /* lSize 167392 */
    uint32_t dwMainProcessId;       /* the registered main process; 0 = none */
    LONG lMainProcessState;         /* QD_MAINPROC_*, written by the main process and the launcher */
    uint32_t dwFLockState;          /* the shared F-Lock state, 0 or 1 */
    uint32_t dwFLockTick;           /* tick count of the last F-Lock propagation */
    /* The device whose own key changed the F-Lock state; all ones = none. */
    QD_DUID FLockSourceDUID;
    MOUSE_SPEED_SCHEME dwDriverType; /* the mouse driver type */
    /* Each request takes the value after an interlocked increment as its id. */
    LONG lRequestCounter;
    tList deviceList;
    tDeviceListSlot devicesStorage[MAX_DEVICES];
    /* The global device; 0 after a reset until the device manager made it. */
    QD_DUID GlobalDUID;
    QD_POSITION DeviceMgrPos; /* its list position; all ones when there is none */
    tList clientList;
    tClientListSlot clientsStorage[MAX_CLIENTS];
    tFifo IoFctFifo;
    tIoFct IoFctStorage[IOFCT_FIFO_SLOTS];
    /* Mirrors of the trace words: each process copies its own in at start-up
     * and back out at detach. */
    uint32_t dwDebugLevel;
    uint32_t dwDebugMask;
    /* The main process's hidden window, set when it is created; all ones after a reset. */
    HWND hMainProcessWindow;
    /* The main process's analytics context, meaningful only there; 0 after a reset. */
    struct tWAClientContext* pWAClientContext;
};
QD_UMD_LAYOUT_SIZE(tMainShare, 167392);
QD_UMD_LAYOUT_OFFSET(tMainShare, shareHeader, 0);
QD_UMD_LAYOUT_OFFSET(tMainShare, dwMainProcessId, 8);
QD_UMD_LAYOUT_OFFSET(tMainShare, lMainProcessState, 12);
QD_UMD_LAYOUT_OFFSET(tMainShare, dwFLockState, 16);
QD_UMD_LAYOUT_OFFSET(tMainShare, dwFLockTick, 20);
QD_UMD_LAYOUT_OFFSET(tMainShare, FLockSourceDUID, 24);
QD_UMD_LAYOUT_OFFSET(tMainShare, dwDriverType, 32);
QD_UMD_LAYOUT_OFFSET(tMainShare, lRequestCounter, 36);
QD_UMD_LAYOUT_OFFSET(tMainShare, deviceList, 40);
QD_UMD_LAYOUT_OFFSET(tMainShare, devicesStorage, 96);
QD_UMD_LAYOUT_OFFSET(tMainShare, GlobalDUID, 157280);
QD_UMD_LAYOUT_OFFSET(tMainShare, DeviceMgrPos, 157288);
QD_UMD_LAYOUT_OFFSET(tMainShare, clientList, 157296);
QD_UMD_LAYOUT_OFFSET(tMainShare, clientsStorage, 157352);
QD_UMD_LAYOUT_OFFSET(tMainShare, IoFctFifo, 161192);
QD_UMD_LAYOUT_OFFSET(tMainShare, IoFctStorage, 161224);
QD_UMD_LAYOUT_OFFSET(tMainShare, dwDebugLevel, 167368);
QD_UMD_LAYOUT_OFFSET(tMainShare, dwDebugMask, 167372);
QD_UMD_LAYOUT_OFFSET(tMainShare, hMainProcessWindow, 167376);
QD_UMD_LAYOUT_OFFSET(tMainShare, pWAClientContext, 167384);
/* Positions address at most 1 MiB from the block start. */
QD_STATIC_ASSERT(sizeof(tMainShare) <= POS_OFFSET_MASK + 1, "tMainShare must be addressable by positions");
QD_STATIC_ASSERT(sizeof(((tMainShare*)0)->devicesStorage) == 157184,
                 "device storage is 64 slots of 2456 bytes");
QD_STATIC_ASSERT(sizeof(((tMainShare*)0)->clientsStorage) == 3840, "client storage is 32 slots of 120 bytes");
QD_STATIC_ASSERT(sizeof(((tMainShare*)0)->IoFctStorage) == 6144, "request storage is 128 slots of 48 bytes");

/* ======================================================================== */
/* Notification message                                                     */
/* ======================================================================== */

/*
 * tNotifyMessage - fixed: the 152-byte header of one message on a client's
 * notification pipe, written by the main process; ulExtraSize bytes of the
 * event's extra data follow it. The block is zero-filled before it is built.
 */
typedef struct tNotifyMessage
{
    uint32_t ulSize; /* sizeof(tNotifyMessage) + ulExtraSize */
    /* The client's ulNotifySequence before the increment; with the low 32
     * bits of SWEvent.Client it names the completion event. */
    uint32_t ulSequence;
    /* pExtra and ulExtraSize are 0 on the pipe; the reader sets them. */
    QD_EVENT_DATA EventData;
    SWEvent Registration; /* the dispatcher's copy of the registration */
    uint32_t ulExtraSize; /* extra bytes after the header; 0 when none */
    uint8_t abAlignment0[4];
} tNotifyMessage;
QD_UMD_LAYOUT_SIZE(tNotifyMessage, 152);
QD_UMD_LAYOUT_OFFSET(tNotifyMessage, ulSize, 0);
QD_UMD_LAYOUT_OFFSET(tNotifyMessage, ulSequence, 4);
QD_UMD_LAYOUT_OFFSET(tNotifyMessage, EventData, 8);
QD_UMD_LAYOUT_OFFSET(tNotifyMessage, Registration, 48);
QD_UMD_LAYOUT_OFFSET(tNotifyMessage, Registration.DUID, 56);
QD_UMD_LAYOUT_OFFSET(tNotifyMessage, Registration.Client, 136);
QD_UMD_LAYOUT_OFFSET(tNotifyMessage, ulExtraSize, 144);
QD_UMD_LAYOUT_OFFSET(tNotifyMessage, abAlignment0, 148);

/* ======================================================================== */
/* Plug-in entry points                                                     */
/* ======================================================================== */

/*
 * The entry points of a plug-in, as the main process calls them. A plug-in
 * DLL exports them under its prefix followed by the field name of HwApi
 * ("KeyrowMainInit"). The trailing Reserved arguments are always passed as 0
 * or NULL. Entry points other than Control may run concurrently, on the
 * request threads, the work-item workers and the plug-ins' own threads.
 */

/* Non-zero: ready. 0: the plug-in's MainExit runs and its slot is cleared. */
typedef BOOL (*PFN_UmdMainInit)(DevMgrApi* pDevMgrApi, ULONG_PTR Reserved1, ULONG_PTR Reserved2);
/* At shut-down; FALSE is only traced. */
typedef BOOL (*PFN_UmdMainExit)(ULONG_PTR Reserved1, ULONG_PTR Reserved2);
/* A UMD_CONTROL code; pArgument is UMD_VERSION, UMD_VERSION_STRING or NULL.
 * Codes 0 and 7 must answer exactly 1; for the others FALSE marks a failed
 * broadcast. */
typedef BOOL (*PFN_UmdControl)(UMD_CONTROL Code, void* pArgument, ULONG_PTR Reserved1, ULONG_PTR Reserved2);
/* Non-zero: the new registration may share the existing hardware event. */
typedef BOOL (*PFN_UmdEvaluateEventCompatibility)(tDevice* pDevice, QD_REG_INFO* pRegInfo, HWEvent* pHWEvent,
                                                  ULONG_PTR Reserved);
/* (Re)configure the plug-in for the hardware event's current registrations. */
typedef QD_STATUS (*PFN_UmdRegisterEvent)(tDevice* pDevice, HWEvent* pHWEvent, ULONG_PTR Reserved);
/* The hardware event has no registrations left, or its device goes away. */
typedef QD_STATUS (*PFN_UmdUnregisterEvent)(tDevice* pDevice, HWEvent* pHWEvent, ULONG_PTR Reserved);
/* A request for the device, or with pDevice NULL one that names no device
 * (the mouse driver type). pulSize is the parameter size on entry; for a
 * client request the plug-in sets it to the number of output bytes it wrote
 * over pParam. */
typedef QD_STATUS (*PFN_UmdDeviceControl)(tDevice* pDevice, QD_FUNCTION Function, void* pParam,
                                          uint32_t* pulSize, UMD_PHASE Phase, void* pReserved);
/* Optional: the device stops for this plug-in (DeviceRemove flags). */
typedef QD_STATUS (*PFN_UmdDeviceStop)(tDevice* pDevice, uint32_t dwFlags, ULONG_PTR Reserved);
/* Optional: release the plug-in's state for the device (DeviceRemove flags). */
typedef QD_STATUS (*PFN_UmdDeviceCleanup)(tDevice* pDevice, uint32_t dwFlags, ULONG_PTR Reserved);

/*
 * HwApi - fixed, 80 bytes: one plug-in slot's library and entry points, in
 * tMainProcess. All zero while the slot is empty. MainInit to DeviceControl
 * are mandatory; a slot that lacks one is cleared.
 */
typedef struct HwApi
{
    HMODULE hModule; /* NULL for slot 0, the built-in device manager */
    PFN_UmdMainInit MainInit;
    PFN_UmdMainExit MainExit;
    PFN_UmdControl Control;
    PFN_UmdEvaluateEventCompatibility EvaluateEventCompatibility;
    PFN_UmdRegisterEvent RegisterEvent;
    PFN_UmdUnregisterEvent UnregisterEvent;
    PFN_UmdDeviceControl DeviceControl;
    PFN_UmdDeviceStop DeviceStop;
    PFN_UmdDeviceCleanup DeviceCleanup;
} HwApi;
QD_UMD_LAYOUT_SIZE(HwApi, 80);
QD_UMD_LAYOUT_OFFSET(HwApi, hModule, 0);
QD_UMD_LAYOUT_OFFSET(HwApi, MainInit, 8);
QD_UMD_LAYOUT_OFFSET(HwApi, MainExit, 16);
QD_UMD_LAYOUT_OFFSET(HwApi, Control, 24);
QD_UMD_LAYOUT_OFFSET(HwApi, EvaluateEventCompatibility, 32);
QD_UMD_LAYOUT_OFFSET(HwApi, RegisterEvent, 40);
QD_UMD_LAYOUT_OFFSET(HwApi, UnregisterEvent, 48);
QD_UMD_LAYOUT_OFFSET(HwApi, DeviceControl, 56);
QD_UMD_LAYOUT_OFFSET(HwApi, DeviceStop, 64);
QD_UMD_LAYOUT_OFFSET(HwApi, DeviceCleanup, 72);

/*
 * One row of the plug-in load table: the main process loads DllName from the
 * library's own folder into Slot, finds the entry points by Prefix, and
 * accepts the plug-in only when it reports exactly the required version.
 */
typedef struct tUmdLoadEntry
{
    QD_UMD_TYPE Slot;
    const char* pszDllName; /* e.g. "ZARNKYRW.DLL" */
    const char* pszPrefix;  /* e.g. "Keyrow" */
    uint32_t ulMajor;       /* required version */
    uint32_t ulMinor;
} tUmdLoadEntry;

/* ======================================================================== */
/* Services of the main process                                             */
/* ======================================================================== */

/* A device-list walk callback: 0 stops the walk at this device. */
typedef uint32_t (*PFN_DeviceParseCallback)(tDevice* pDevice, uint32_t ulParam, void* pContext);
/* A model search callback: TRUE when the model matches. */
typedef BOOL (*PFN_ModelCompareCallback)(tModelInfo* pModelInfo, uint32_t ulContext, void* pContext);

/* Creates the record of a device of DeviceType found under AncestorInstance
 * by plug-in DeviceUMD, or joins the matching record of another plug-in, with
 * a zero-filled block of cbUMDinfo bytes in pUMDinfo[DeviceUMD]. Returns the
 * record under DeviceUMD's remove lock, or NULL (list full, no memory, or
 * the device-list mutex not taken). */
typedef tDevice* (*PFN_DeviceCreate)(uint32_t ulLockId, uint32_t DeviceType, uint32_t DeviceUMD,
                                     uint32_t AncestorInstance, uint32_t DeviceIndex, uint32_t BusType,
                                     uint32_t cbUMDinfo);
/* A device by DUID. With ulLockId non-zero under DeviceUMD's remove lock;
 * with 0 without one, only if no removal is pending. NULL when unknown. */
typedef tDevice* (*PFN_DeviceGetAndLock)(uint32_t DeviceUMD, uint32_t ulLockId, QD_DUID DUID);
/* A hardware event by handle, under its Lock; NULL when gone or being removed. */
typedef HWEvent* (*PFN_GetAndLockHardwareEventFromHandle)(QD_HANDLE hEvent);
/* Sets the device's model (capabilities, minterms, name); TRUE when it changed. */
typedef BOOL (*PFN_DeviceSetModel)(uint32_t DeviceUMD, tDevice* pDevice, tModelInfo* pModelInfo);
/* Sets a RELATIONSHIP_* of the device to RelativeDUID. */
typedef BOOL (*PFN_DeviceSetRelationship)(uint32_t DeviceUMD, tDevice* pDevice, QD_DUID RelativeDUID,
                                          uint32_t Relationship);
/* The plug-in started the device and serves these codes (each list ends with
 * QD_LAST_FUNCTION / QD_EVENT_LAST_EVENT, may be NULL). Always TRUE. */
typedef BOOL (*PFN_DeviceStart)(tDevice* pDevice, uint32_t dwFlags, uint32_t DeviceUMD,
                                const QD_FUNCTION* pFunctions, const QD_EVENT_TYPE* pEvents);
/* Takes the plug-in's part of the device away (DEVREMOVE_* flags); releases
 * the caller's DeviceUMD remove lock on every path. */
typedef BOOL (*PFN_DeviceRemove)(uint32_t ulLockId, uint32_t DeviceUMD, tDevice* pDevice, uint32_t dwFlags);
/* Delivers an event to the hardware event's registrations; TRUE when the
 * input should still go on to the system. */
typedef BOOL (*PFN_DeviceDispatchEvent)(tDevice* pDevice, HWEvent* pHWEvent, uint64_t ulEventParam,
                                        void* pExtra, uint32_t ulExtraSize);
/* Registers pRegInfo; *pulSize becomes 96 and the record carries the status
 * and the new handle. */
typedef QD_STATUS (*PFN_DeviceRegisterEvent)(tDevice* pDevice, QD_REG_INFO* pRegInfo, uint32_t* pulSize,
                                             ULONG_PTR Reserved);
/* Unregisters *phEvent; *pulSize becomes 0. pDevice is not used. */
typedef QD_STATUS (*PFN_DeviceUnregisterEvent)(tDevice* pDevice, QD_HANDLE* phEvent, uint32_t* pulSize,
                                               ULONG_PTR Reserved);
/* Capability ulIndex (0..70) combined over the parent chain by a CAP_REC_*
 * mode; CAP_VALUE_UNKNOWN for NULL or unloaded capabilities. */
typedef uint32_t (*PFN_DeviceGetCapability)(tDevice* pDevice, uint32_t ulIndex, uint32_t ulRecursionMode);
/* Walks the list under the device-list mutex without remove locks; the
 * callback must be short. Returns the DUID where it stopped, or all ones. */
typedef QD_DUID (*PFN_DeviceParseListQuick)(PFN_DeviceParseCallback pfnCallback, uint32_t ulParam,
                                            void* pContext);
/* Walks a snapshot of the list, each device under Owner's remove lock. */
typedef QD_DUID (*PFN_DeviceParseList)(PFN_DeviceParseCallback pfnCallback, uint32_t ulParam, void* pContext,
                                       uint32_t Owner);
/* Removes plug-in DeviceUMD (DeviceRemove with dwFlags) from every device
 * it holds, except those for which the callback answers 0; with a NULL
 * callback from all of them. */
typedef void (*PFN_DeviceParseListRemoveUmd)(PFN_DeviceParseCallback pfnCallback, uint32_t ulParam,
                                             void* pContext, uint32_t DeviceUMD, uint32_t dwFlags);
/* The client entry point, run in-process. */
typedef QD_STATUS (*PFN_QD_DeviceControl)(QD_DUID DUID, QD_FUNCTION Function, void* pParam);
/* The last model of the table that the callback accepts, remapped by the
 * REMAP text of pParent's model (pParent may be NULL); NULL when none. */
typedef tModelInfo* (*PFN_DeviceFindModelInfo)(tDevice* pParent, PFN_ModelCompareCallback pfnCompare,
                                               uint32_t ulContext, void* pContext);
/* Reports a device that no model describes (UNKNOWN_ID_* kind). */
typedef BOOL (*PFN_DeviceReportUnknown)(uint32_t ulKind, uint32_t ulIdentifier, ULONG_PTR Reserved);
/* The plug-in finished an enumeration that UMD_CONTROL_REFRESH asked for. */
typedef void (*PFN_DevMgrSignalRefreshComplete)(void);
/* TRUE when DUID is the device itself, its master, one of its ancestors or
 * an ancestor's master. */
typedef BOOL (*PFN_DeviceIsRelatedTo)(tDevice* pDevice, QD_DUID DUID);
/* Appends the names of a set of plug-in bits to pszText (64 characters). */
typedef void (*PFN_DeviceBuildMintermString)(uint32_t ulUMDMask, char* pszText);
/* Writes the capability text of DEVICE_CAPS_COUNT values (260 characters); 0 on success. */
typedef uint32_t (*PFN_DeviceBuildCapabilityString)(const uint32_t* pulCaps, char* pszText);
/* Loads a feature-information file; bFilter leaves out internal records. */
typedef QD_STATUS (*PFN_FeatureLoadFile)(const char* pszPath, tFeatureTable** ppTable, BOOL bFilter);
/* Releases a table of FeatureLoadFile. */
typedef void (*PFN_FeatureFreeInfoTable)(uint32_t ulReserved, tFeatureTable* pTable);
/* Reads the new device INI files; TRUE when a model was added. */
typedef BOOL (*PFN_ReloadIniFiles)(void);

/*
 * DevMgrApi - fixed, 440 bytes: what every plug-in's MainInit receives, inside
 * tMainProcess. A NULL slot means the function is not available. The system
 * functions are the addresses found in their libraries at start-up; a
 * plug-in calls them through the platform's declaration of the function
 * named in the comment.
 */
/* A system function as found in its library; call it through the
 * platform's declaration of that function. */
typedef void (*PFN_SystemFunction)(void);

struct DevMgrApi
{
    tMainShare* pMainShare;
    tGbl* pGbl;
    tMainProcess* pMain;
    PFN_DeviceCreate DeviceCreate;
    PFN_DeviceGetAndLock DeviceGetAndLock;
    PFN_GetAndLockHardwareEventFromHandle GetAndLockHardwareEventFromHandle;
    PFN_DeviceSetModel DeviceSetModel;
    PFN_DeviceSetRelationship DeviceSetRelationship;
    void* pReserved0; /* always NULL */
    PFN_DeviceStart DeviceStart;
    PFN_DeviceRemove DeviceRemove;
    PFN_DeviceDispatchEvent DeviceDispatchEvent;
    PFN_DeviceRegisterEvent DeviceRegisterEvent;
    PFN_DeviceUnregisterEvent DeviceUnregisterEvent;
    PFN_DeviceGetCapability DeviceGetCapability;
    PFN_DeviceParseListQuick DeviceParseListQuick;
    PFN_DeviceParseList DeviceParseList;
    PFN_DeviceParseListRemoveUmd DeviceParseListRemoveUmd;
    PFN_QD_DeviceControl QD_DeviceControl;
    PFN_DeviceFindModelInfo DeviceFindModelInfo;
    PFN_DeviceReportUnknown DeviceReportUnknown;
    PFN_DevMgrSignalRefreshComplete DevMgrSignalRefreshComplete;
    PFN_DeviceIsRelatedTo DeviceIsRelatedTo;
    PFN_DeviceBuildMintermString DeviceBuildMintermString;
    PFN_DeviceBuildCapabilityString DeviceBuildCapabilityString;
    PFN_FeatureLoadFile FeatureLoadFile;
    PFN_FeatureFreeInfoTable FeatureFreeInfoTable;
    PFN_ReloadIniFiles ReloadIniFiles;
    /* hid.dll */
    PFN_SystemFunction pHidD_GetPreparsedData;
    PFN_SystemFunction pHidD_FreePreparsedData;
    PFN_SystemFunction pHidD_GetAttributes;
    PFN_SystemFunction pHidD_GetSerialNumberString;
    PFN_SystemFunction pHidD_GetHidGuid;
    PFN_SystemFunction pHidP_GetCaps;
    PFN_SystemFunction pHidP_GetButtonCaps;
    PFN_SystemFunction pHidP_GetValueCaps;
    PFN_SystemFunction pHidP_GetUsages;
    PFN_SystemFunction pHidP_SetUsages;
    PFN_SystemFunction pHidP_UnsetUsages;
    PFN_SystemFunction pHidP_GetUsagesEx;
    PFN_SystemFunction pHidP_GetUsageValue;
    PFN_SystemFunction pHidP_GetLinkCollectionNodes;
    PFN_SystemFunction pHidP_GetSpecificButtonCaps;
    PFN_SystemFunction pHidP_TranslateUsagesToI8042ScanCodes;
    void* pReserved1; /* always NULL */
    /* cfgmgr32.dll */
    PFN_SystemFunction pCM_Get_Parent;
    PFN_SystemFunction pCM_Get_Depth;
    PFN_SystemFunction pCM_Get_Device_ID;               /* CM_Get_Device_IDA */
    PFN_SystemFunction pCM_Locate_DevNode;              /* CM_Locate_DevNodeA */
    PFN_SystemFunction pCMP_WaitNoPendingInstallEvents; /* only from OS code 9 on */
    /* advapi32.dll */
    PFN_SystemFunction pConvertStringSecurityDescriptorToSecurityDescriptorA;
    /* the maker's Bluetooth service library, when installed */
    PFN_SystemFunction pBTIsDeviceConnected;       /* QNBT_IsDeviceConnected */
    PFN_SystemFunction pBTRegisterNotifications;   /* QNBT_RegisterNotifications */
    PFN_SystemFunction pBTUnregisterNotifications; /* QNBT_UnRegisterNotifications */
    PFN_SystemFunction pBTGetDeviceConnectInfo;    /* QNBT_GetDeviceConnectInfo */
};
QD_UMD_LAYOUT_SIZE(DevMgrApi, 440);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pMainShare, 0);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pGbl, 8);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pMain, 16);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, DeviceCreate, 24);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, DeviceGetAndLock, 32);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, GetAndLockHardwareEventFromHandle, 40);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, DeviceSetModel, 48);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, DeviceSetRelationship, 56);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pReserved0, 64);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, DeviceStart, 72);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, DeviceRemove, 80);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, DeviceDispatchEvent, 88);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, DeviceRegisterEvent, 96);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, DeviceUnregisterEvent, 104);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, DeviceGetCapability, 112);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, DeviceParseListQuick, 120);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, DeviceParseList, 128);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, DeviceParseListRemoveUmd, 136);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, QD_DeviceControl, 144);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, DeviceFindModelInfo, 152);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, DeviceReportUnknown, 160);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, DevMgrSignalRefreshComplete, 168);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, DeviceIsRelatedTo, 176);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, DeviceBuildMintermString, 184);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, DeviceBuildCapabilityString, 192);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, FeatureLoadFile, 200);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, FeatureFreeInfoTable, 208);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, ReloadIniFiles, 216);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pHidD_GetPreparsedData, 224);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pHidD_FreePreparsedData, 232);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pHidD_GetAttributes, 240);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pHidD_GetSerialNumberString, 248);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pHidD_GetHidGuid, 256);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pHidP_GetCaps, 264);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pHidP_GetButtonCaps, 272);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pHidP_GetValueCaps, 280);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pHidP_GetUsages, 288);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pHidP_SetUsages, 296);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pHidP_UnsetUsages, 304);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pHidP_GetUsagesEx, 312);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pHidP_GetUsageValue, 320);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pHidP_GetLinkCollectionNodes, 328);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pHidP_GetSpecificButtonCaps, 336);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pHidP_TranslateUsagesToI8042ScanCodes, 344);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pReserved1, 352);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pCM_Get_Parent, 360);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pCM_Get_Depth, 368);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pCM_Get_Device_ID, 376);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pCM_Locate_DevNode, 384);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pCMP_WaitNoPendingInstallEvents, 392);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pConvertStringSecurityDescriptorToSecurityDescriptorA, 400);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pBTIsDeviceConnected, 408);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pBTRegisterNotifications, 416);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pBTUnregisterNotifications, 424);
QD_UMD_LAYOUT_OFFSET(DevMgrApi, pBTGetDeviceConnectInfo, 432);

/* ======================================================================== */
/* Device dump                                                              */
/* ======================================================================== */

/* Writes one dump record: the field name sSection + sName, its declared type
 * text, a display code and wSize bytes at pData. The first three arguments
 * are those of the request block. Returns the dispatch result. */
typedef BOOL (*PFN_DumpField)(tDevice* pGlobalDevice, HWEvent* pHWEvent, QD_POSITION Target,
                              const char* sSection, const char* sName, const char* sType, uint8_t bCode,
                              uint16_t wSize, const void* pData);

/* Function code of the dump request sent to each plug-in (phase
 * UMD_PHASE_DIRECT, size 32); it has no name in the code list. */
#define UMD_FUNCTION_DUMP_DEVICE 0x00000019u

/* tDumpFieldRequest - fixed, 32 bytes: the parameter of the dump request. A
 * plug-in writes each of its fields of the device with pfnDumpField. */
typedef struct tDumpFieldRequest
{
    PFN_DumpField pfnDumpField;
    tDevice* pGlobalDevice; /* pass back to pfnDumpField */
    HWEvent* pHWEvent;      /* pass back */
    QD_POSITION Target;     /* pass back: the target client, 0 = all */
} tDumpFieldRequest;
QD_UMD_LAYOUT_SIZE(tDumpFieldRequest, 32);
QD_UMD_LAYOUT_OFFSET(tDumpFieldRequest, pfnDumpField, 0);
QD_UMD_LAYOUT_OFFSET(tDumpFieldRequest, pGlobalDevice, 8);
QD_UMD_LAYOUT_OFFSET(tDumpFieldRequest, pHWEvent, 16);
QD_UMD_LAYOUT_OFFSET(tDumpFieldRequest, Target, 24);

/* ======================================================================== */
/* Main-process block                                                       */
/* ======================================================================== */

#define IO_CONTROL_THREADS    4   /* request threads of the main process */
#define SUSPENDED_EVENT_SLOTS 64  /* arrivals and removals held back each */
#define UNKNOWN_DEVICE_SLOTS  128 /* unknown-device keys remembered */

/*
 * tMainProcess - fixed, 14448 bytes: the main-process block (g_pMain, NULL in
 * clients; plug-ins: DevMgrApi.pMain), zero-filled from the heap by MainInit
 * and freed at the end of QD_Main. It begins with a shareHeader because the
 * two work-item FIFOs inside it address their storage by positions relative
 * to it. Everything here is valid only in the main process.
 */
struct tMainProcess
{
    struct shareHeader shareHeader; /* lSize 14448 */
    uint8_t abReserved0[4];         /* 0; read by nothing */
    uint8_t abAlignment0[4];
    HINSTANCE hInstance; /* given to QD_Main */
    HWND hMainWindow;    /* the hidden window "ZARNMainProcessWindow" */
    BOOL bSessionNotificationEnabled;
    uint32_t dwSessionState;     /* SESSION_* */
    uint32_t dwConsoleSessionId; /* read at start-up; notifications of other sessions are ignored */
    uint8_t abAlignment1[4];
    HANDLE hGlobalSessionMutex;      /* "Global\QD_ZARN_MainSessionMutex" */
    HANDLE hSupressBeepEvent;        /* "Global\QuantrelXylocartBeepEnabled" */
    HANDLE hQuantrelMouseInUseEvent; /* "Global\QuantrelXylocartQuelMouseInUse" */
    HANDLE hMouseCPLOpened;          /* "Global\QuantrelXylocartMouseCPLOpened" */
    HANDLE hMouseCPLClosed;          /* "Global\QuantrelXylocartMouseCPLClosed" */
    BOOL bClosing;                   /* TRUE after the first WM_CLOSE */
    uint8_t abAlignment2[4];
    /* ---- event registry, guarded by hHWListMutex ---- */
    tHWEventList HWEventList;
    HANDLE hHWListMutex;
    tSWEventNode* SWEventLookup[SW_EVENT_LOOKUP_SLOTS]; /* by handle slot; NULL = free */
    tHWEventNode* HWEventLookup[HW_EVENT_LOOKUP_SLOTS]; /* by handle slot; NULL = free */
    uint32_t ulHandleGeneration;                        /* event-handle generation, starts at 1, never 0 */
    uint8_t abAlignment3[4];
    /* ---- work items ---- */
    tWorkItemList WorkItemList;        /* session, power and device-manager work */
    tWorkItemList DelayedWorkItemList; /* only the delayed initialisation */
    /* ---- threads and their stop events ---- */
    HANDLE hClientManagerThread;
    HANDLE hFLockThread;
    HANDLE hIniWatcherThread;
    /* Manual-reset, set once at exit: stops the client manager, the F-Lock
     * thread and the INI watcher. */
    HANDLE hStopMainProcessThreadEvent;
    HANDLE hBroadcastMutex; /* one control broadcast at a time */
    HANDLE hEnumMutex;      /* created and closed; taken by nothing */
    /* Plug-ins whose MainInit succeeded, counted down by refresh completions. */
    LONG lPendingRefreshCount;
    uint8_t abAlignment4[4];
    HANDLE hDeviceIoControlThread[IO_CONTROL_THREADS];
    HANDLE hStopDeviceIoControlThreadEvent[IO_CONTROL_THREADS];
    /* ---- plug-ins ---- */
    struct HwApi HwApi[UMD_MAX_INDEX];
    struct DevMgrApi DevMgrApi;
    /* ---- held back while the console is disconnected; 0 = free slot ---- */
    QD_DUID SuspendedArrivals[SUSPENDED_EVENT_SLOTS];
    QD_DUID SuspendedRemovals[SUSPENDED_EVENT_SLOTS];
    /* ---- device models ---- */
    uint32_t ulModelCount;
    uint8_t abAlignment5[4];
    tModelInfo* ModelTable; /* heap array of ulModelCount records */
    uint32_t dwLastIniReloadTick;
    uint32_t ulUnknownDeviceCount;
    uint32_t UnknownDeviceList[UNKNOWN_DEVICE_SLOTS]; /* keys of reported unknown devices */
    uint32_t ulUnsupportedCount;
    uint8_t abAlignment6[4];
    uint32_t* pUnsupportedList; /* sorted heap array of keys */
    /* ---- system libraries ---- */
    HMODULE hWtsApi32;
    HMODULE hKernel32;
    HMODULE hHid;
    HMODULE hCfgMgr32;
    HMODULE hAdvapi32;
    HMODULE hBluetoothDll;
    /* For the session mutex, the global events and the battery logs. */
    SECURITY_ATTRIBUTES SecurityAttributes;
    HANDLE hMainExitEvent; /* manual-reset, set first thing at exit */
    tHiResSettingList HiResSettingList;
    HANDLE hHiResSettingListMutex;
};
QD_STATIC_ASSERT(sizeof(SECURITY_ATTRIBUTES) == 24, "SECURITY_ATTRIBUTES must be 24 bytes");
QD_UMD_LAYOUT_SIZE(tMainProcess, 14448);
QD_UMD_LAYOUT_OFFSET(tMainProcess, shareHeader, 0);
QD_UMD_LAYOUT_OFFSET(tMainProcess, abReserved0, 8);
QD_UMD_LAYOUT_OFFSET(tMainProcess, abAlignment0, 12);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hInstance, 16);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hMainWindow, 24);
QD_UMD_LAYOUT_OFFSET(tMainProcess, bSessionNotificationEnabled, 32);
QD_UMD_LAYOUT_OFFSET(tMainProcess, dwSessionState, 36);
QD_UMD_LAYOUT_OFFSET(tMainProcess, dwConsoleSessionId, 40);
QD_UMD_LAYOUT_OFFSET(tMainProcess, abAlignment1, 44);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hGlobalSessionMutex, 48);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hSupressBeepEvent, 56);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hQuantrelMouseInUseEvent, 64);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hMouseCPLOpened, 72);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hMouseCPLClosed, 80);
QD_UMD_LAYOUT_OFFSET(tMainProcess, bClosing, 88);
QD_UMD_LAYOUT_OFFSET(tMainProcess, abAlignment2, 92);
QD_UMD_LAYOUT_OFFSET(tMainProcess, HWEventList, 96);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hHWListMutex, 112);
QD_UMD_LAYOUT_OFFSET(tMainProcess, SWEventLookup, 120);
QD_UMD_LAYOUT_OFFSET(tMainProcess, HWEventLookup, 8120);
QD_UMD_LAYOUT_OFFSET(tMainProcess, ulHandleGeneration, 8920);
QD_UMD_LAYOUT_OFFSET(tMainProcess, abAlignment3, 8924);
QD_UMD_LAYOUT_OFFSET(tMainProcess, WorkItemList, 8928);
QD_UMD_LAYOUT_OFFSET(tMainProcess, DelayedWorkItemList, 10048);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hClientManagerThread, 11168);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hFLockThread, 11176);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hIniWatcherThread, 11184);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hStopMainProcessThreadEvent, 11192);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hBroadcastMutex, 11200);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hEnumMutex, 11208);
QD_UMD_LAYOUT_OFFSET(tMainProcess, lPendingRefreshCount, 11216);
QD_UMD_LAYOUT_OFFSET(tMainProcess, abAlignment4, 11220);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hDeviceIoControlThread, 11224);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hStopDeviceIoControlThreadEvent, 11256);
QD_UMD_LAYOUT_OFFSET(tMainProcess, HwApi, 11288);
QD_UMD_LAYOUT_OFFSET(tMainProcess, DevMgrApi, 12328);
QD_UMD_LAYOUT_OFFSET(tMainProcess, SuspendedArrivals, 12768);
QD_UMD_LAYOUT_OFFSET(tMainProcess, SuspendedRemovals, 13280);
QD_UMD_LAYOUT_OFFSET(tMainProcess, ulModelCount, 13792);
QD_UMD_LAYOUT_OFFSET(tMainProcess, abAlignment5, 13796);
QD_UMD_LAYOUT_OFFSET(tMainProcess, ModelTable, 13800);
QD_UMD_LAYOUT_OFFSET(tMainProcess, dwLastIniReloadTick, 13808);
QD_UMD_LAYOUT_OFFSET(tMainProcess, ulUnknownDeviceCount, 13812);
QD_UMD_LAYOUT_OFFSET(tMainProcess, UnknownDeviceList, 13816);
QD_UMD_LAYOUT_OFFSET(tMainProcess, ulUnsupportedCount, 14328);
QD_UMD_LAYOUT_OFFSET(tMainProcess, abAlignment6, 14332);
QD_UMD_LAYOUT_OFFSET(tMainProcess, pUnsupportedList, 14336);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hWtsApi32, 14344);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hKernel32, 14352);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hHid, 14360);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hCfgMgr32, 14368);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hAdvapi32, 14376);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hBluetoothDll, 14384);
QD_UMD_LAYOUT_OFFSET(tMainProcess, SecurityAttributes, 14392);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hMainExitEvent, 14416);
QD_UMD_LAYOUT_OFFSET(tMainProcess, HiResSettingList, 14424);
QD_UMD_LAYOUT_OFFSET(tMainProcess, hHiResSettingListMutex, 14440);

/* ==== The completion descriptor of a HOT write ============================ */

/* A QD_HOT_WRITE reaches the plug-ins as one block: the QD_HOT_WRITE_PARAM
 * record (pBuffer = 128), this descriptor at offset 48, then the data at
 * offset 128. For a write with BLOCK_UNTIL_COMPLETE the caller waits on four
 * events; the plug-in that performs the write signals the one that tells how
 * it ended, through hDupBlockUntilComplete (handles of the main process), and
 * closes all four. Without the flag the eight handles are 0. */
enum
{
    HotHandleFailure = 0,       /* the caller gets QD_UNSUCCESSFULL */
    HotHandleSuccess = 1,       /* the caller gets the request's own status */
    HotHandleDisconnect = 2,    /* QD_DEVICE_REMOVAL */
    HotHandleSequenceError = 3, /* QD_SEQUENCE_ERROR */
    HotHandleCount = 4
};

typedef struct tIHD
{
    QD_POSITION ClientPos;                           /* the calling client's position */
    uint64_t hBlockUntilComplete[HotHandleCount];    /* the events, as handles of the calling process */
    uint64_t hDupBlockUntilComplete[HotHandleCount]; /* the same events, as handles of the main process */
    uint64_t ullSerialNumber;                        /* the calling process's count of blocking writes */
} tIHD;
QD_UMD_LAYOUT_SIZE(tIHD, 80);
QD_UMD_LAYOUT_OFFSET(tIHD, hBlockUntilComplete, 8);
QD_UMD_LAYOUT_OFFSET(tIHD, hDupBlockUntilComplete, 40);
QD_UMD_LAYOUT_OFFSET(tIHD, ullSerialNumber, 72);

#undef QD_UMD_LAYOUT_OFFSET
#undef QD_UMD_LAYOUT_SIZE

#ifdef __cplusplus
}
#endif

#endif /* ZUDADAZUMD_H */

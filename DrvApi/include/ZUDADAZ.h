/*
 * ZUDADAZ.h - the client interface of ZUDADAZ.dll.
 *
 * This header is the manual of the interface: every code, record and export a
 * client needs is here, with what it means, who owns what and what a failure
 * returns. It is plain C (C11) and C++, includes <windows.h> and <stddef.h>,
 * and compiles on its own. The library is built for x86-64 only; the layouts
 * below are checked for that target when this header is compiled.
 *
 * Linking: a client links ZUDADAZ.dll and includes this header as it is, so the
 * exports are declared __declspec(dllimport). Code that is compiled into the
 * library, or linked statically with its sources (the unit tests), defines
 * ZUDADAZ_BUILDING_DLL first, which declares them __declspec(dllexport).
 *
 * Rules common to every export
 * ----------------------------
 * Calls. Every export is a C function (extern "C", calling convention QD_API)
 * that any thread of a process may call at any time after the library is
 * loaded. No export lets an exception out: a failure comes back as a
 * QD_STATUS with the top bit set (test it with QD_FAILED), or as the all-ones
 * handle QD_INVALID_HANDLE_VALUE from QD_RegisterEvent.
 *
 * Guards. The exports that touch devices - QD_GetDeviceCount,
 * QD_GetVeltoDeviceCount, QD_GetFirstDevicePosition, QD_GetNextDevicePosition,
 * QD_GetDeviceInfo, QD_GetDeviceInfo2, QD_GetDeviceDetails, QD_DeviceControl,
 * QD_RegisterEvent (and so QD_RegisterMultipleEvents), QD_UnregisterEvent,
 * QD_GetDeviceName and QD_Open - first make sure the main process serves this
 * process. The library starts the main process when none runs. While an older
 * main process is stopping they wait for it up to 30 s, while a new one is
 * starting up to 300 s, and then up to 5 s until this process is attached to
 * it. So the first call of a process may block for the main process's
 * start-up. A main process that does not stop or does not reach its running
 * state gives QD_MAIN_PROCESS_ERROR; a process that is not attached in time
 * gives QD_INTERNAL_ERROR; while Windows ends the session they answer
 * QD_INTERNAL_ERROR at once. The other exports run no guard.
 *
 * Buffers. Every buffer the caller hands over is probed over the size the call
 * uses before anything else happens: memory that cannot be written (or, for
 * input, read) gives QD_INVALID_POINTER and nothing is written.
 *
 * Size word first. Every record begins with its own size as a 32-bit word
 * (cbSize or ulSize), set by the caller. A fixed-size record's size word must
 * be exactly sizeof the record, else QD_INVALID_SIZE and nothing is written.
 * A variable-size record's size word is the size of the caller's whole buffer
 * and must be at least the record's minimum (its sizeof below); the call uses
 * that many bytes. The few parameters without a size word are marked "bare"
 * in the function list.
 *
 * Optional tail fields. A few records have grown at their end (QD_DEVICE_INFO,
 * QD_DEVICE_INFO2, QD_POWER_STATUS): the call fills only the fields that the
 * stated size covers, so a caller built with a shorter record keeps working.
 * Each record says which size fills what.
 *
 * Pointers inside records. Some request records carry addresses of caller
 * memory (register and HOT buffers, display text, the capability name). The
 * library copies that memory before the request leaves the process and copies
 * the answer back before the call returns, so the memory must stay valid for
 * the call only. Fields documented as the library's (pCRP, back links) are
 * overwritten by it; callers need not set them.
 *
 * Ownership. After a call returns the library keeps nothing the caller passed,
 * except the window, message, callback and lParam of an event registration,
 * used until QD_UnregisterEvent. What an export hands out (client identifier
 * strings, analytics process and pipe handles, registry keys) belongs to the
 * caller, who releases it as that export says.
 *
 * Requests. A process has four request channels: at most four calls of
 * QD_DeviceControl (QD_RegisterEvent and QD_UnregisterEvent included) are in
 * flight at a time; a fifth fails with QD_LOW_RESOURCES while all four are
 * busy. A call blocks until the main process has answered. Pass every request
 * record in writable memory: answers are copied back into it.
 *
 * Events. Registered events arrive as posted window messages, sent window
 * messages or callbacks. Callbacks and sent messages run on the library's
 * notification thread, one event at a time and in order, so a slow callback
 * holds up every later event of the process. After the last QD_Close, and once
 * the main process has ended, the process receives no further events.
 */
#ifndef ZUDADAZ_H
#define ZUDADAZ_H

#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#ifdef __cplusplus
#define QD_STATIC_ASSERT(cond, text) static_assert(cond, text)
extern "C" {
#else
#define QD_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

/* Layout checks: the records below are a binary interface between clients,
 * the main process and the driver plug-ins. Both macros are this header's own
 * and are undefined at its end. */
#define QD_LAYOUT_SIZE(type, size) QD_STATIC_ASSERT(sizeof(type) == (size), "size of " #type)
#define QD_LAYOUT_OFFSET(type, field, offset)                                                                \
    QD_STATIC_ASSERT(offsetof(type, field) == (offset), "offset of " #type "." #field)

QD_STATIC_ASSERT(sizeof(void*) == 8, "ZUDADAZ.dll exists for x86-64 only");

#ifdef ZUDADAZ_BUILDING_DLL
#define QD_EXPORT __declspec(dllexport)
#else
#define QD_EXPORT __declspec(dllimport)
#endif

/* Calling convention of every export and callback (x86-64 has only one). */
#define QD_API __cdecl

/* ==== Scalar types ======================================================== */

/* Result of every export, handler and plug-in request: QD_SUCCESS (0), an
 * informational value (top bit clear), or a failure (top bit set). */
typedef int32_t QD_STATUS;
#define QD_FAILED(status) ((((uint32_t)(status)) & 0x80000000u) != 0)

/* Device function code: the device type that serves it in the top byte
 * (0: every device), an index in the low 24 bits. */
typedef uint32_t QD_FUNCTION;

/* Event type, encoded as QD_FUNCTION. */
typedef uint32_t QD_EVENT_TYPE;

/* A place inside a block of memory mapped by several processes: bits 0-19 the
 * byte offset of the item from the block start, bits 20-31 a sequence number
 * that makes a stale position detectable, bits 32-63 zero. All ones: none. */
typedef uint64_t QD_POSITION;
#define QD_INVALID_POS ((QD_POSITION)0xFFFFFFFFFFFFFFFFull)

/* A device: the position of its record in the device list. Stable for the
 * life of the device; never reused while the device exists. */
typedef QD_POSITION QD_DUID;
/* No device: a parent or master that does not exist, a walk that found none. */
#define QD_INVALID_DUID_VALUE ((QD_DUID)0xFFFFFFFFFFFFFFFFull)
/* Names the global device (the device manager) in QD_DeviceControl. */
#define QD_GLOBAL_DUID ((QD_DUID)0xFFFFFFFFFFFFFFFEull)

/* An event registration: a 32-bit value (slot in bits 0-15, low half of a
 * generation counter in bits 16-31) sign-extended to 64 bits, so a valid
 * handle may be negative or 0. All ones (-1) is no registration. */
typedef int64_t QD_HANDLE;
#define QD_INVALID_HANDLE_VALUE ((QD_HANDLE)-1)

/* A device model: the model's device type in the top byte, an index in the
 * low 24 bits. The index 0 is the generic model of the type, which model
 * filters use to name every device of that type. */
typedef uint32_t QD_DEVICE_MODEL;
#define QD_MODEL_TYPE(model)         ((uint32_t)(model) >> 24)
#define QD_GENERIC_MODEL(devicetype) ((QD_DEVICE_MODEL)((uint32_t)(devicetype) << 24))

/* A driver plug-in slot, 0 to 12 (0: the built-in device manager); a set of
 * slots is a mask with bit 1 << slot. */
typedef uint32_t QD_UMD_TYPE;

/* ==== Status codes ======================================================== */

/* X(name, code): every QD_STATUS that has a name in the code-name tables. */
#define QD_STATUS_LIST(X)                                                                                    \
    X(QD_SUCCESS, 0x00000000)                      /* done */                                                \
    X(QD_MORE_PROCESSING_REQUIRED, 0x00000001)     /* a pre-handler passes the request on */                 \
    X(QD_HARDWARE_ERROR, 0x00000003)               /* informational: the hardware reported a problem */      \
    X(QD_CLIENT_UNLOADED, 0x00000004)              /* the process unloaded the library while waiting */      \
    X(QD_FORWARD_TO_ANOTHER_UMD, 0x0000001E)       /* a plug-in leaves the request to another one */         \
    X(QD_INVALID_PARAMETER, 0x80000001)            /* an argument value is out of range */                   \
    X(QD_INVALID_SIZE, 0x80000002)                 /* a size word or buffer size is wrong */                 \
    X(QD_INVALID_POINTER, 0x80000003)              /* a buffer is not accessible over its size */            \
    X(QD_LOW_RESOURCES, 0x80000004)                /* out of memory, table slots or channels */              \
    X(QD_MAIN_PROCESS_ERROR, 0x80000005)           /* the main process cannot serve this process */          \
    X(QD_INVALID_DUID, 0x80000006)                 /* no such device, or hidden from the caller */           \
    X(QD_INVALID_FUNCTION, 0x80000007)             /* the device does not offer the function */              \
    X(QD_INVALID_EVENT, 0x80000008)                /* the device does not raise the event type */            \
    X(QD_DEVICE_REMOVAL, 0x8000000A)               /* the device is being removed */                         \
    X(QD_LIST_OVERFLOW, 0x8000000B)                /* a table is full */                                     \
    X(QD_INTERNAL_ERROR, 0x8000000C)               /* the library cannot serve the call now */               \
    X(QD_INVALID_CALLBACK, 0x8000000D)             /* a callback address is not code */                      \
    X(QD_INVALID_HANDLE, 0x8000000E)               /* a handle is NULL or names nothing */                   \
    X(QD_EXCLUSIVE_CONFLICT, 0x8000000F)           /* another exclusive registration holds the event */      \
    X(QD_IOCONTROL_ERROR, 0x80000010)              /* the device's drivers cannot answer the request */      \
    X(QD_UNSUCCESSFULL, 0x80000011)                /* the operation failed */                                \
    X(QD_TIMEOUT, 0x80000012)                      /* a bounded wait ran out */                              \
    X(QD_NOT_IMPLEMENTED, 0x80000013)              /* the operation is not offered */                        \
    X(QD_SEQUENCE_ERROR, 0x80000014)               /* the device saw an out-of-sequence command */           \
    X(QD_DEVICE_NOT_CAPABLE, 0x80000015)           /* the device lacks the capability */                     \
    X(QD_DEVICE_INVALID_STATUS, 0x80000016)        /* the status value is not one the device has */          \
    X(QD_DEVICE_NOT_CONNECTED, 0x80000017)         /* the device is out of reach */                          \
    X(QD_SESSION_LOCKED, 0x80000018)               /* the console session is locked */                       \
    X(QD_EVENT_DUPLICATION, 0x80000019)            /* the same registration exists already */                \
    X(QD_DLL_OR_FUNCTION_NOT_FOUND, 0x8000001A)    /* a library or one of its functions is missing */        \
    X(QD_SYSTEM_ERROR, 0x8000001B)                 /* a system call failed */                                \
    X(QD_REGISTRY_ERROR, 0x8000001C)               /* a registry key or value cannot be used */              \
    X(QD_DEVICE_RETURNED_INVALID_DATA, 0x8000001D) /* the device's answer makes no sense */                  \
    X(QD_MUTEX_ERROR, 0x8000001E)                  /* a lock could not be taken in time */

/* The constants are int; a failure code is cast so that it keeps its bits. */
#define QD_X_STATUS_CONSTANT(name, code) name = (int)(code),
enum
{
    QD_STATUS_LIST(QD_X_STATUS_CONSTANT)
};
#undef QD_X_STATUS_CONSTANT

/* Statuses of the feature-information exports, without a name-table row. */
enum
{
    QD_FEATURE_NOT_FOUND = 0x00000005,       /* informational: no record with that feature id */
    QD_FEATURE_FILE_ERROR = (int)0x8000001F, /* the feature file cannot be opened or held */
};

/* ==== Function codes ====================================================== */

/* X(name, code): every QD_FUNCTION that has a name in the code-name tables.
 * Each row's comment names the record that QD_DeviceControl takes for the code
 * (records below; "bare" marks a parameter without a size word). A code whose
 * device type is neither 0 nor the device's own gives QD_INVALID_FUNCTION, and
 * so does a code beyond its type's table. */
#define QD_FUNCTION_LIST(X)                                                                                  \
    /* any device (type 0); global device only where said */                                                 \
    X(QD_REGISTER_EVENT, 0x00000000)        /* QD_REG_INFO; use QD_RegisterEvent */                          \
    X(QD_UNREGISTER_EVENT, 0x00000001)      /* bare QD_HANDLE; use QD_UnregisterEvent */                     \
    X(QD_DEVICE_READ, 0x00000002)           /* QD_SIZE_PARAM; QD_EVENT_READ_COMPLETE reports the data */     \
    X(QD_DEVICE_WRITE, 0x00000003)          /* QD_DEVICE_WRITE_PARAM, variable: raw bytes */                 \
    X(QD_GET_BATTERY_STATUS, 0x00000004)    /* QD_BATTERY_STATUS: raw battery status */                      \
    X(QD_GET_CHANNEL_STATUS, 0x00000005)    /* QD_VALUE_PARAM: radio channel */                              \
    X(QD_GET_DRIVER_VERSION, 0x00000006)    /* QD_DRIVER_VERSION_PARAM, variable; global device */           \
    X(QD_SEND_INPUT, 0x00000007)            /* QD_SEND_INPUT_PARAM: inject input; global device */           \
    X(QD_GET_CAPABILITY, 0x00000008)        /* QD_CAPABILITY_QUERY: a capability by name */                  \
    X(QD_GET_POWER_STATUS, 0x00000009)      /* QD_POWER_STATUS, variable: power and battery life */          \
    X(QD_GET_LAST_USED_DEVICE, 0x0000000A)  /* bare QD_DUID, out; global device */                           \
    X(QD_FAKE_DEVICE_ARRIVAL, 0x0000000B)   /* no parameter (NULL); global device: replay arrivals */        \
    X(QD_GET_DEVICE_DETAILS, 0x0000000C)    /* QD_DATA140_PARAM */                                           \
    X(QD_GET_MOUSE_DRIVER_TYPE, 0x0000000D) /* QD_MOUSE_DRIVER_TYPE_PARAM; global device */                  \
    X(QD_SET_MOUSE_DRIVER_TYPE, 0x0000000E) /* QD_MOUSE_DRIVER_TYPE_PARAM; global device */                  \
    X(QD_HOT_WRITE, 0x0000000F)             /* QD_HOT_WRITE_PARAM; QD_EVENT_HOT_STATUS reports the end */    \
    X(QD_SET_POWER_STATUS, 0x00000010)      /* QD_DATA28_PARAM */                                            \
    X(QD_GET_REGISTER, 0x00000011)          /* QD_REGISTER_PARAM: read device registers */                   \
    X(QD_SET_REGISTER, 0x00000012)          /* QD_REGISTER_PARAM: write device registers */                  \
    X(QD_GET_DEVICE_FEATURE, 0x00000013)    /* QD_DEVICE_FEATURE_PARAM */                                    \
    X(QD_SET_DEVICE_FEATURE, 0x00000014)    /* QD_DEVICE_FEATURE_PARAM */                                    \
    X(QD_GET_3GWHEEL_STATE, 0x00000015)     /* QD_DATA20_PARAM */                                            \
    X(QD_SET_3GWHEEL_STATE, 0x00000016)     /* QD_DATA20_PARAM */                                            \
    X(QD_GET_TIME_STAMP, 0x00000017)        /* QD_TIME_STAMP_PARAM: when the device was used last */         \
    X(QD_GET_RADIO_SIGNAL, 0x00000018)      /* QD_DATA20_PARAM */                                            \
    X(QD_SET_MOUSE_WHEEL_RESOLUTION_WITH_PRIORITY, 0x0000001F) /* QD_WHEEL_PRIORITY_PARAM; global */         \
    /* mouse (type 1) */                                                                                     \
    X(QD_GET_MOUSE_SPEED, 0x01000000)                /* QD_MOUSE_SPEED_PARAM */                              \
    X(QD_SET_MOUSE_SPEED, 0x01000001)                /* QD_MOUSE_SPEED_PARAM */                              \
    X(QD_GET_MOUSE_ACCELERATION, 0x01000002)         /* QD_VALUE_PARAM: level 0 to 3 */                      \
    X(QD_SET_MOUSE_ACCELERATION, 0x01000003)         /* QD_VALUE_PARAM: level 0 to 3 */                      \
    X(QD_GET_MOUSE_BUTTON_MAPPING, 0x01000004)       /* QD_MOUSE_BUTTON_MAPPING_PARAM */                     \
    X(QD_SET_MOUSE_BUTTON_MAPPING, 0x01000005)       /* QD_MOUSE_BUTTON_MAPPING_PARAM */                     \
    X(QD_GET_MOUSE_CHORDING_DELAY, 0x01000006)       /* QD_VALUE_PARAM: delay */                             \
    X(QD_SET_MOUSE_CHORDING_DELAY, 0x01000007)       /* QD_VALUE_PARAM: delay */                             \
    X(QD_GET_MOUSE_ORIENTATION, 0x01000008)          /* QD_VALUE_PARAM: orientation */                       \
    X(QD_SET_MOUSE_ORIENTATION, 0x01000009)          /* QD_VALUE_PARAM: orientation */                       \
    X(QD_GET_MOUSE_SMART_SCROLL, 0x0100000A)         /* QD_VALUE_PARAM: on or off */                         \
    X(QD_SET_MOUSE_SMART_SCROLL, 0x0100000B)         /* QD_VALUE_PARAM: on or off */                         \
    X(QD_GET_MOUSE_BUTTON_SWAPPING, 0x0100000C)      /* QD_DATA16_PARAM */                                   \
    X(QD_SET_MOUSE_BUTTON_SWAPPING, 0x0100000D)      /* QD_DATA16_PARAM */                                   \
    X(QD_GET_MOUSE_RESOLUTION, 0x0100000E)           /* QD_MOUSE_RESOLUTION_PARAM */                         \
    X(QD_SET_MOUSE_RESOLUTION, 0x0100000F)           /* QD_MOUSE_RESOLUTION_PARAM */                         \
    X(QD_GET_MOUSE_GAMING_FLAGS, 0x01000010)         /* QD_DATA12_PARAM */                                   \
    X(QD_SET_MOUSE_GAMING_FLAGS, 0x01000011)         /* QD_DATA12_PARAM */                                   \
    X(QD_GET_MOUSE_RESOLUTION_XY, 0x01000012)        /* QD_MOUSE_RESOLUTION_XY_PARAM */                      \
    X(QD_SET_MOUSE_RESOLUTION_XY, 0x01000013)        /* QD_MOUSE_RESOLUTION_XY_PARAM */                      \
    X(QD_GET_MOUSE_REPORT_RATE, 0x01000014)          /* QD_VALUE_PARAM: report interval, ms */               \
    X(QD_SET_MOUSE_REPORT_RATE, 0x01000015)          /* QD_VALUE_PARAM: report interval, ms */               \
    X(QD_GET_MOUSE_SENSOR_RESOLUTION, 0x01000016)    /* QD_VALUE_PARAM: dots per inch */                     \
    X(QD_SET_MOUSE_SENSOR_RESOLUTION, 0x01000017)    /* QD_VALUE_PARAM: dots per inch */                     \
    X(QD_SET_MOUSE_REPORT_RATE_ACC, 0x01000018)      /* QD_VALUE_PARAM: report interval, ms */               \
    X(QD_GET_MOUSE_RES_CHANGE_BTN, 0x01000019)       /* QD_VALUE_PARAM: resolution button on or off */       \
    X(QD_SET_MOUSE_RES_CHANGE_BTN, 0x0100001A)       /* QD_VALUE_PARAM: resolution button on or off */       \
    X(QD_GET_MOUSE_RESOLUTION_LIST, 0x0100001B)      /* QD_MOUSE_RESOLUTION_LIST_PARAM */                    \
    X(QD_SET_MOUSE_RESOLUTION_LIST, 0x0100001C)      /* QD_MOUSE_RESOLUTION_LIST_PARAM */                    \
    X(QD_GET_MOUSE_RESOLUTION_INDEX, 0x0100001D)     /* QD_VALUE_PARAM: entry of the list */                 \
    X(QD_SET_MOUSE_RESOLUTION_INDEX, 0x0100001E)     /* QD_VALUE_PARAM: entry of the list */                 \
    X(QD_GET_MOUSE_RESOLUTION_BUTTONS, 0x0100001F)   /* QD_MOUSE_RESOLUTION_BUTTONS_PARAM, variable */       \
    X(QD_SET_MOUSE_RESOLUTION_BUTTONS, 0x01000020)   /* QD_MOUSE_RESOLUTION_BUTTONS_PARAM, variable */       \
    X(QD_GET_MOUSE_SLEEP_SETTINGS, 0x01000021)       /* QD_VALUE_PARAM */                                    \
    X(QD_SET_MOUSE_SLEEP_SETTINGS, 0x01000022)       /* QD_VALUE_PARAM */                                    \
    X(QD_GET_MOUSE_WHEEL_ACCELERATION, 0x01000023)   /* QD_DATA24_PARAM */                                   \
    X(QD_SET_MOUSE_WHEEL_ACCELERATION, 0x01000024)   /* QD_DATA24_PARAM */                                   \
    X(QD_GET_MOUSE_WHEEL_FILTER, 0x01000025)         /* QD_DATA20_PARAM */                                   \
    X(QD_SET_MOUSE_WHEEL_FILTER, 0x01000026)         /* QD_DATA20_PARAM */                                   \
    X(QD_GET_MOUSE_WHEEL_SPEED, 0x01000027)          /* QD_DATA12_PARAM */                                   \
    X(QD_SET_MOUSE_WHEEL_SPEED, 0x01000028)          /* QD_DATA12_PARAM */                                   \
    X(QD_GET_MOUSE_HSCROLL_ACCELERATION, 0x01000029) /* QD_DATA24_PARAM */                                   \
    X(QD_SET_MOUSE_HSCROLL_ACCELERATION, 0x0100002A) /* QD_DATA24_PARAM */                                   \
    X(QD_GET_MOUSE_HSCROLL_SPEED, 0x0100002B)        /* QD_DATA12_PARAM */                                   \
    X(QD_SET_MOUSE_HSCROLL_SPEED, 0x0100002C)        /* QD_DATA12_PARAM */                                   \
    X(QD_GET_MOUSE_AIR_FEATURE, 0x0100002D)          /* QD_DATA32_PARAM */                                   \
    X(QD_SET_MOUSE_AIR_FEATURE, 0x0100002E)          /* QD_DATA32_PARAM */                                   \
    X(QD_GET_MOUSE_ACCELERATION_CURVE, 0x0100002F)   /* QD_DATA140_PARAM */                                  \
    X(QD_SET_MOUSE_ACCELERATION_CURVE, 0x01000030)   /* QD_DATA140_PARAM */                                  \
    X(QD_SET_CHORDING_PARMS, 0x01000031)             /* QD_CHORDING_PARMS_PARAM */                           \
    X(QD_GET_MOUSE_WHEEL_RESOLUTION, 0x01000032)     /* QD_MOUSE_WHEEL_RESOLUTION_PARAM, variable */         \
    X(QD_SET_MOUSE_WHEEL_RESOLUTION, 0x01000033)     /* QD_MOUSE_WHEEL_RESOLUTION_PARAM, variable */         \
    X(QD_GET_MOUSE_SENSOR_TOGGLE, 0x01000034)        /* QD_DATA20_PARAM */                                   \
    X(QD_SET_MOUSE_SENSOR_TOGGLE, 0x01000035)        /* QD_DATA20_PARAM */                                   \
    X(QD_SET_MOUSE_IN_USE_EVENT, 0x01000036)         /* QD_DATA16_PARAM */                                   \
    X(QD_GET_LEFT_RIGHT_SWAP, 0x01000037)            /* QD_VALUE_PARAM, variable */                          \
    X(QD_SET_LEFT_RIGHT_SWAP, 0x01000038)            /* QD_VALUE_PARAM, variable */                          \
    X(QD_SET_TOUCHPAD_MODELESS_SETTINGS, 0x01000039) /* QD_DATA56_PARAM, variable */                         \
    X(QD_SET_TOUCHPAD_RAW_XY_MODE, 0x0100003A)       /* QD_VALUE_PARAM: on or off */                         \
    X(QD_SET_MOUSE_BUTTON_INJECTION, 0x0100003D)     /* QD_VALUE_PARAM: on or off */                         \
    X(QD_SET_HXP20REPORTING, 0x0100003E)             /* QD_SIZE_PARAM, variable */                           \
    X(QD_GET_TOUCH_6120_MODE, 0x0100003F)            /* QD_VALUE_PARAM: mode */                              \
    X(QD_SET_TOUCH_6120_MODE, 0x01000040)            /* QD_VALUE_PARAM: mode */                              \
    X(QD_SET_0x1B03CtrlIDReporting, 0x01000041)      /* QD_SIZE_PARAM, variable */                           \
    /* keyboard (type 2) */                                                                                  \
    X(QD_GET_KBD_CRYPTO_KEY, 0x02000000)      /* QD_KBD_CRYPTO_KEY_PARAM */                                  \
    X(QD_GET_KBD_SECURED_STATE, 0x02000001)   /* QD_KBD_SECURED_STATE_PARAM */                               \
    X(QD_SET_KBD_FLOCK_STATE, 0x02000002)     /* QD_VALUE_PARAM: F-Lock, non-zero on */                      \
    X(QD_GET_KBD_FLOCK_STATE, 0x02000003)     /* QD_VALUE_PARAM: F-Lock, non-zero on */                      \
    X(QD_SET_KBD_SWHEELACC_STATE, 0x02000004) /* QD_VALUE_PARAM: wheel acceleration */                       \
    X(QD_GET_KBD_SWHEELACC_STATE, 0x02000005) /* QD_VALUE_PARAM: wheel acceleration */                       \
    X(QD_GET_KBD_TOUCHPAD_CONFIG, 0x02000006) /* QD_DATA20_PARAM */                                          \
    X(QD_SET_KBD_TOUCHPAD_CONFIG, 0x02000007) /* QD_DATA20_PARAM */                                          \
    /* receiver (type 3) */                                                                                  \
    X(QD_SET_RCV_LOCK_STATE, 0x03000000)  /* QD_VALUE_PARAM: pairing lock */                                 \
    X(QD_SET_RCV_MODE, 0x03000001)        /* QD_VALUE_PARAM: mode */                                         \
    X(QD_GET_RCV_MODE, 0x03000002)        /* QD_VALUE_PARAM: mode */                                         \
    X(QD_SET_RCV_FLOCK_STATE, 0x03000003) /* QD_VALUE_PARAM: F-Lock, non-zero on */                          \
    X(QD_GET_RCV_FLOCK_STATE, 0x03000004) /* QD_VALUE_PARAM: F-Lock, non-zero on */                          \
    /* display (type 4) */                                                                                   \
    X(QD_SET_DISPLAY_MODE, 0x04000000)        /* QD_DATA12_PARAM */                                          \
    X(QD_SET_DISPLAY_LINES, 0x04000001)       /* QD_DISPLAY_LINES: write or clear text lines */              \
    X(QD_SET_DISPLAY_CONTROL, 0x04000002)     /* QD_DATA16_PARAM */                                          \
    X(QD_SET_LOCAL_MESSAGES, 0x04000003)      /* QD_LOCAL_MESSAGE: store a message */                        \
    X(QD_SET_DISPLAY_TIME, 0x04000004)        /* QD_DATA32_PARAM */                                          \
    X(QD_SET_DISPLAY_TIME_FORMAT, 0x04000005) /* QD_DATA36_PARAM */                                          \
    X(QD_GET_LOCAL_MESSAGES, 0x04000006)      /* QD_LOCAL_MESSAGE: read a message, UTF-16 */                 \
    X(QD_GET_DISPLAY_MODE, 0x04000007)        /* QD_DATA12_PARAM */                                          \
    X(QD_SET_DISPLAY_CALC_FORMAT, 0x04000008) /* QD_DISPLAY_CALC_FORMAT_PARAM */                             \
    X(QD_SET_DISPLAY_TEMP_FORMAT, 0x04000009) /* QD_DISPLAY_TEMP_FORMAT_PARAM */                             \
    /* audio (type 5) */                                                                                     \
    X(QD_GET_EXT_AUDIO_DEVICES_STATE, 0x05000000) /* QD_DATA12_PARAM */                                      \
    X(QD_GET_AUDIO_FEATURE, 0x05000001)           /* not offered: QD_INVALID_FUNCTION */                     \
    X(QD_SET_AUDIO_FEATURE, 0x05000002)           /* not offered: QD_INVALID_FUNCTION */                     \
    /* ends a list of function codes */                                                                      \
    X(QD_LAST_FUNCTION, 0x06000000)

#define QD_X_FUNCTION_CONSTANT(name, code) name = (code),
enum
{
    QD_FUNCTION_LIST(QD_X_FUNCTION_CONSTANT)
};
#undef QD_X_FUNCTION_CONSTANT

/* Receiver, 0x03000005, QD_VALUE_PARAM: whether the user's console session is
 * active (1) or not (0); the main process sends it on start, console changes,
 * resume and shut-down. It has no text in the code-name tables, so it stays
 * out of the list above. */
enum
{
    QD_SET_RCV_SESSION_ACTIVE = 0x03000005
};

/* ==== Event types ========================================================= */

/* X(name, code): every QD_EVENT_TYPE that has a name in the code-name tables.
 * The comment says what QD_EVENT_DATA.dwParam carries and which registration
 * parameters (QD_REG_INFO.ulParam) filter it; extra bytes are named where an
 * event has them. Registrations for device-manager events other than
 * QD_EVENT_READ_COMPLETE and QD_EVENT_HOT_STATUS are made on the global device
 * whatever device they name. */
#define QD_EVENT_TYPE_LIST(X)                                                                                \
    /* device manager and every device (type 0) */                                                           \
    X(QD_EVENT_DEVICE_ARRIVAL, 0x00000000)      /* DUID of the device; ulParam: model filter */              \
    X(QD_EVENT_DEVICE_REMOVAL, 0x00000001)      /* DUID of the device */                                     \
    X(QD_EVENT_READ_COMPLETE, 0x00000002)       /* on the device; bits of ulParam (0: 3) must meet */        \
    X(QD_EVENT_UNKNOWN_DEVICE, 0x00000003)      /* unknown-device key; ulParam: key filter */                \
    X(QD_EVENT_HOT_STATUS, 0x00000004)          /* on the device: a QD_HOT_WRITE finished */                 \
    X(QD_EVENT_USER_SESSION, 0x00000005)        /* a QD_USER_SESSION value */                                \
    X(QD_EVENT_DEVICE_DUMP, 0x00000007)         /* extra bytes: one device dump record */                    \
    X(QD_EVENT_CURSOR_SETT_CHANGED, 0x00000008) /* CURSOR_CHANGE_KIND; extra: QD_CURSOR_SETT_CHANGE */       \
    /* mouse (type 1) */                                                                                     \
    X(QD_EVENT_MOUSE_BUTTON, 0x01000000)          /* standard buttons; ulParam: button and transitions */    \
    X(QD_EVENT_MOUSE_MOVE, 0x01000001)            /* motion */                                               \
    X(QD_EVENT_MOUSE_WHEEL, 0x01000002)           /* wheel; ulParam low 16 bits must match */                \
    X(QD_EVENT_MOUSE_STATUS, 0x01000003)          /* status code in bits 0-15; ulParam: code, 0 any */       \
    X(QD_EVENT_MOUSE_EXTRA_BUTTONS, 0x01000004)   /* not open to registrations: QD_INVALID_EVENT */          \
    X(QD_EVENT_MOUSE_H_SCROLL, 0x01000005)        /* horizontal scroll */                                    \
    X(QD_EVENT_MOUSE_GESTURE, 0x01000006)         /* gesture */                                              \
    X(QD_EVENT_TOUCHPAD_RAW_XY, 0x01000008)       /* touch pad raw coordinates */                            \
    X(QD_EVENT_TOUCHMOUSE_RAW_POINTS, 0x01000009) /* touch mouse raw points */                               \
    X(QD_EVENT_TOUCHPAD_MODELESS_XY, 0x0100000A)  /* touch pad coordinates */                                \
    X(QD_EVENT_TOUCHMOUSE_6120, 0x0100000B)       /* touch mouse report */                                   \
    /* keyboard (type 2) */                                                                                  \
    X(QD_EVENT_KEYBOARD_KEY, 0x02000000)    /* key; ulParam: usage, page and transitions */                  \
    X(QD_EVENT_KEYBOARD_STATUS, 0x02000001) /* code in bits 0-15, value in 16-31 */                          \
    X(QD_EVENT_KEYBOARD_WHEEL, 0x02000002)  /* keyboard wheel */                                             \
    /* receiver (type 3) */                                                                                  \
    X(QD_EVENT_RECEIVER_STATUS, 0x03000000) /* code in bits 0-15; ulParam 0 or 0x301-0x303 */                \
    /* display (type 4) */                                                                                   \
    X(QD_EVENT_DISPLAY_CLEAR, 0x04000000)     /* the clear key was pressed */                                \
    X(QD_EVENT_CALCULATOR_RESULT, 0x04000001) /* calculator result */                                        \
    X(QD_EVENT_DISPLAY_STATUS, 0x04000002)    /* code in bits 0-15; ulParam 0, 3 or 7 */                     \
    X(QD_EVENT_MENU_ITEM, 0x04000003)         /* a menu item was chosen */                                   \
    /* list markers */                                                                                       \
    X(QD_EVENT_LAST_EVENT, 0x06000000) /* ends a list of event types */                                      \
    X(QD_EVENT_NO_EVENT, 0x06000001)   /* no event */

#define QD_X_EVENT_TYPE_CONSTANT(name, code) name = (code),
enum
{
    QD_EVENT_TYPE_LIST(QD_X_EVENT_TYPE_CONSTANT)
};
#undef QD_X_EVENT_TYPE_CONSTANT

/* Device manager, 0x00000006, dwParam 0: every driver plug-in has finished its
 * first enumeration, or a replay of arrivals to one client is complete. It has
 * no text in the code-name tables, so it stays out of the list above. */
enum
{
    QD_EVENT_ENUMERATION_COMPLETE = 0x00000006
};

/* ==== Device and bus types ================================================ */

/* X(name, value): the device types; a function code's and an event type's top
 * byte, and a model's. */
#define QD_DEVICETYPE_LIST(X)                                                                                \
    X(QD_DEVICETYPE_GLOBAL, 0)   /* the device manager's global device */                                    \
    X(QD_DEVICETYPE_MOUSE, 1)    /* mice, touch pads and touch mice */                                       \
    X(QD_DEVICETYPE_KEYBOARD, 2) /* keyboards */                                                             \
    X(QD_DEVICETYPE_RECEIVER, 3) /* wireless receivers */                                                    \
    X(QD_DEVICETYPE_DISPLAY, 4)  /* devices with a small text display */                                     \
    X(QD_DEVICETYPE_AUDIO, 5)    /* audio devices */

typedef uint32_t QD_DEVICETYPE;
#define QD_X_DEVICETYPE_CONSTANT(name, value) name = (value),
enum
{
    QD_DEVICETYPE_LIST(QD_X_DEVICETYPE_CONSTANT)
};
#undef QD_X_DEVICETYPE_CONSTANT

/* X(name, value): how a device is attached. */
#define QD_BUS_TYPE_LIST(X)                                                                                  \
    X(QD_BUS_UNKNOWN, 0)                                                                                     \
    X(QD_PS2, 1)                                                                                             \
    X(QD_USB, 2)                                                                                             \
    X(QD_BLUETOOTH, 3)

typedef uint32_t QD_BUS_TYPE;
#define QD_X_BUS_TYPE_CONSTANT(name, value) name = (value),
enum
{
    QD_BUS_TYPE_LIST(QD_X_BUS_TYPE_CONSTANT)
};
#undef QD_X_BUS_TYPE_CONSTANT

/* ==== Event registration options ========================================== */

/* QD_REG_INFO.dwFlags. The three delivery bits say how a matching event
 * reaches the client; a registration without any delivers nothing but still
 * takes part in the matching (it can hold input back, or end the delivery when
 * exclusive). Combined delivery bits run in the order post, callback, send; a
 * posted message combined with a callback or a sent message may arrive twice. */
typedef uint32_t QD_EVENT_FLAGS;
enum
{
    /* Set by the library on every new registration; a cleared bit mutes it. */
    QD_EVENT_FLAG_ENABLED = 0x1,
    /* A match, delivered or silent, ends the delivery to the registrations
     * after it; a new exclusive registration that an exclusive one already in
     * place would deliver to is refused with QD_EXCLUSIVE_CONFLICT. An
     * exclusive QD_EVENT_DEVICE_ARRIVAL takes the devices of its model filter
     * from every other client (they receive removals for them) until it is
     * unregistered. */
    QD_EVENT_FLAG_EXCLUSIVE = 0x2,
    /* Placed first among the registrations of its event. */
    QD_EVENT_FLAG_NON_MASKABLE = 0x4,
    /* The main process waits up to 1000 ms until this process has handled
     * the event (the callback has returned, the sent message was processed). */
    QD_EVENT_FLAG_WAIT_COMPLETION = 0x8,
    /* A match lets the input go on to the system; without it a matching
     * registration keeps the input from the system. */
    QD_EVENT_FLAG_FORWARD = 0x10,
    /* Yields to the other registrations of the same event: delivered only
     * when every other registration there is a default one too. */
    QD_EVENT_FLAG_DEFAULT = 0x20,
    /* Deliver by PostMessageA(hWnd, uMsg, wParam = QD_EVENT_DATA.dwParam,
     * lParam = the registration's lParam). */
    QD_EVENT_FLAG_POST_MESSAGE = 0x10000,
    /* Deliver by calling pfnCallback(lParam, &eventData) on the library's
     * notification thread; a NULL callback delivers nothing. */
    QD_EVENT_FLAG_CALLBACK = 0x20000,
    /* Deliver by SendMessageA(hWnd, uMsg, wParam = address of the
     * QD_EVENT_DATA, lParam = the registration's lParam) from the library's
     * notification thread; the record is valid during the call only. */
    QD_EVENT_FLAG_SEND_MESSAGE = 0x40000,
};

/* ==== Event parameters ==================================================== */

/* Filters (QD_REG_INFO.ulParam) and data (QD_EVENT_DATA.dwParam) by event:
 *
 * QD_EVENT_DEVICE_ARRIVAL: ulParam is a model filter: 0 every device, a model
 *   that device and its descendants, a generic model (QD_GENERIC_MODEL) every
 *   device of that type and the descendants of such devices.
 * QD_EVENT_UNKNOWN_DEVICE: dwParam is the key (identifier kind << 24) |
 *   (identifier & 0xFFFF), kinds 1 PNID, 2 FWID, 3 PID, 4 SUBID, 5 QID.
 *   ulParam 0 takes every key; one whose low 16 bits are 0 every key of its
 *   kind (or that exact key); any other exactly that key.
 * QD_EVENT_MOUSE_BUTTON: ulParam and dwParam hold a button number in bits
 *   0-15 (low part) and 24-31 (high part), 0 meaning any button, and a
 *   transition mask in bits 16-23. A registration names bit 16 or 17 (else
 *   QD_INVALID_PARAMETER) and a button within the device's button count (else
 *   QD_DEVICE_NOT_CAPABLE). An event whose transitions share no bit with the
 *   registration's matches silently: not delivered, but an exclusive
 *   registration still keeps it from the others.
 * QD_EVENT_KEYBOARD_KEY: usage in bits 0-15, usage page in bits 16-23 (both 0:
 *   every key; usage 0: every key of the page), transition mask in bits 24-31;
 *   a registration names bit 24 or 25 (else QD_INVALID_PARAMETER).
 * QD_EVENT_MOUSE_STATUS, QD_EVENT_KEYBOARD_STATUS, QD_EVENT_RECEIVER_STATUS,
 *   QD_EVENT_DISPLAY_STATUS: a status code in bits 0-15 (and, for keyboards,
 *   its value in bits 16-31); ulParam names one code or 0 for all. Keyboard
 *   status 0x201 is the F-Lock state (value 0 off).
 */

/* dwParam of QD_EVENT_USER_SESSION. */
typedef uint32_t QD_USER_SESSION;
enum
{
    QD_USER_SESSION_LOCKED = 1,
    QD_USER_SESSION_UNLOCKED = 2,
    QD_USER_SESSION_CONSOLE_DISCONNECT = 3,
    QD_USER_SESSION_CONSOLE_CONNECT = 4,
    QD_USER_SESSION_END = 5,
};

/* dwParam of QD_EVENT_CURSOR_SETT_CHANGED and QD_CURSOR_SETT_CHANGE.ulKind:
 * what happened to the system cursor settings (speed, acceleration, scroll
 * lines, button swap) while the maker's drivers own the pointer speed. */
typedef uint32_t CURSOR_CHANGE_KIND;
enum
{
    CURSOR_CHANGE_CLEARED = 0,      /* the maker's mouse is in use: the settings were cleared */
    CURSOR_CHANGE_RESTORED = 1,     /* another mouse is in use: the saved settings are back */
    CURSOR_CHANGE_CPL = 2,          /* the mouse control panel closed with changes */
    CURSOR_CHANGE_CPL_SWITCHED = 3, /* the same, with a mouse switch while it was open */
    CURSOR_CHANGE_CPL_DRIVER = 4,   /* the same, while only the control panel is followed */
};

/* QD_CURSOR_SETT_CHANGE.dwChangedMask: which deltas are non-zero. */
enum
{
    QD_CURSOR_DELTA_SENSITIVITY = 0x1,
    QD_CURSOR_DELTA_SPEED = 0x2,
    QD_CURSOR_DELTA_VERT_SCROLL = 0x4,
    QD_CURSOR_DELTA_HORIZ_SCROLL = 0x8,
    QD_CURSOR_DELTA_BUTTON_SWAP = 0x10,
};

/* Device dump (QD_EVENT_DEVICE_DUMP): the main process sends every device
 * record field by field, one event per field, to the clients registered for
 * dumps, after the first enumeration and after a QD_FAKE_DEVICE_ARRIVAL. The
 * event's extra bytes are one self-describing record:
 *   byte 0        N, the length of the name (modulo 256)
 *   bytes 1..N    the name: a section prefix ("" for the common fields,
 *                 "devmgr.", "mse.", "kdb.", "rcv.", "dsp." or a plug-in's
 *                 own) followed by the field name, not terminated
 *   byte 1+N      T, the length of the type name
 *   next T bytes  the field's type as text ("QD_DUID", "ULONG", "CHAR[]" ...)
 *   next byte     a display hint: the main process uses 10 for flags, 11 for
 *                 counts and enumerations, 12 for identifiers, masks and
 *                 handles, 13 for floating point, 23 for arrays and
 *                 structures, 30 for text; a plug-in may use others
 *   the rest      the field's bytes as stored, little-endian (the event's
 *                 extra size minus 3 + N + T)
 * A record named "DUID" opens each device; nothing marks the end of a device
 * or of the dump. dwParam is the client the dump is for (0: every client). */

/* ==== Event registration and delivery records ============================= */

typedef struct QD_EVENT_DATA QD_EVENT_DATA;

/* Event callback, called as pfnCallback(lParam of the registration, event) on
 * the library's notification thread. The record and its extra bytes are valid
 * only during the call. The result is not used. */
typedef uint32_t(QD_API* QD_EVENT_CALLBACK)(LPARAM lParam, QD_EVENT_DATA* pEventData);

/* One event as a client receives it: the callback's second argument, and the
 * wParam of a sent message. */
struct QD_EVENT_DATA
{
    uint32_t cbSize;         /* 40 */
    QD_EVENT_TYPE EventType; /* the registration's event type */
    QD_DUID DUID;            /* the registration's device */
    uint64_t dwParam;        /* the event's data (see Event parameters) */
    void* pExtra;            /* the event's extra bytes, NULL when none */
    uint32_t ulExtraSize;    /* their number */
    uint32_t ulPadding;      /* 0 */
};
QD_LAYOUT_SIZE(QD_EVENT_DATA, 40);
QD_LAYOUT_OFFSET(QD_EVENT_DATA, cbSize, 0);
QD_LAYOUT_OFFSET(QD_EVENT_DATA, EventType, 4);
QD_LAYOUT_OFFSET(QD_EVENT_DATA, DUID, 8);
QD_LAYOUT_OFFSET(QD_EVENT_DATA, dwParam, 16);
QD_LAYOUT_OFFSET(QD_EVENT_DATA, pExtra, 24);
QD_LAYOUT_OFFSET(QD_EVENT_DATA, ulExtraSize, 32);

/* An event registration: QD_RegisterEvent's record, and the record of the
 * request QD_REGISTER_EVENT, which returns it updated. */
typedef struct QD_REG_INFO
{
    uint32_t cbSize; /* in: exactly 96 */
    uint32_t ulPadding1;
    QD_DUID DUID;            /* in: the device; out: the global device's DUID for
                                device-manager events other than QD_EVENT_READ_COMPLETE
                                and QD_EVENT_HOT_STATUS */
    QD_EVENT_TYPE EventType; /* in: the event type */
    uint32_t ulParam;        /* in: the filter (see Event parameters); a device's
                                handler may rewrite it (read-complete 0 becomes 3) */
    LPARAM lParam;           /* in: the callback's first argument, the message's lParam */
    QD_EVENT_FLAGS dwFlags;  /* in: QD_EVENT_FLAG_* */
    uint32_t ulPadding2;
    HWND hWnd; /* in: window of posted and sent messages */
    UINT uMsg; /* in: their message number */
    uint32_t ulPadding3;
    QD_EVENT_CALLBACK pfnCallback; /* in: with QD_EVENT_FLAG_CALLBACK: code or NULL */
    uint64_t Reserved;             /* kept with the registration; not used */
    QD_STATUS Status;              /* out: the registration's status */
    uint32_t ulPadding4;
    QD_HANDLE hEventHandle; /* out: the registration, QD_INVALID_HANDLE_VALUE on failure */
    QD_POSITION Client;     /* the library's: the registering process */
} QD_REG_INFO;
QD_LAYOUT_SIZE(QD_REG_INFO, 96);
QD_LAYOUT_OFFSET(QD_REG_INFO, cbSize, 0);
QD_LAYOUT_OFFSET(QD_REG_INFO, DUID, 8);
QD_LAYOUT_OFFSET(QD_REG_INFO, EventType, 16);
QD_LAYOUT_OFFSET(QD_REG_INFO, ulParam, 20);
QD_LAYOUT_OFFSET(QD_REG_INFO, lParam, 24);
QD_LAYOUT_OFFSET(QD_REG_INFO, dwFlags, 32);
QD_LAYOUT_OFFSET(QD_REG_INFO, hWnd, 40);
QD_LAYOUT_OFFSET(QD_REG_INFO, uMsg, 48);
QD_LAYOUT_OFFSET(QD_REG_INFO, pfnCallback, 56);
QD_LAYOUT_OFFSET(QD_REG_INFO, Reserved, 64);
QD_LAYOUT_OFFSET(QD_REG_INFO, Status, 72);
QD_LAYOUT_OFFSET(QD_REG_INFO, hEventHandle, 80);
QD_LAYOUT_OFFSET(QD_REG_INFO, Client, 88);

/* Extra bytes of QD_EVENT_CURSOR_SETT_CHANGED. The deltas are the system
 * settings now minus those when the mouse control panel opened; kinds
 * CURSOR_CHANGE_CLEARED and CURSOR_CHANGE_RESTORED carry none (all 0). */
typedef struct QD_CURSOR_SETT_CHANGE
{
    CURSOR_CHANGE_KIND ulKind;
    uint32_t ulReserved;       /* 0 */
    QD_DUID DUID;              /* the mouse used last; 0 with CURSOR_CHANGE_RESTORED */
    int32_t lSensitivityDelta; /* QD_CURSOR_DELTA_SENSITIVITY */
    int32_t lSpeedDelta;       /* QD_CURSOR_DELTA_SPEED */
    int32_t lVertScrollDelta;  /* QD_CURSOR_DELTA_VERT_SCROLL */
    int32_t lHorizScrollDelta; /* QD_CURSOR_DELTA_HORIZ_SCROLL */
    int32_t lButtonSwapDelta;  /* QD_CURSOR_DELTA_BUTTON_SWAP */
    uint32_t dwChangedMask;    /* QD_CURSOR_DELTA_* of the non-zero deltas */
} QD_CURSOR_SETT_CHANGE;
QD_LAYOUT_SIZE(QD_CURSOR_SETT_CHANGE, 40);
QD_LAYOUT_OFFSET(QD_CURSOR_SETT_CHANGE, ulKind, 0);
QD_LAYOUT_OFFSET(QD_CURSOR_SETT_CHANGE, DUID, 8);
QD_LAYOUT_OFFSET(QD_CURSOR_SETT_CHANGE, lSensitivityDelta, 16);
QD_LAYOUT_OFFSET(QD_CURSOR_SETT_CHANGE, lSpeedDelta, 20);
QD_LAYOUT_OFFSET(QD_CURSOR_SETT_CHANGE, lVertScrollDelta, 24);
QD_LAYOUT_OFFSET(QD_CURSOR_SETT_CHANGE, lHorizScrollDelta, 28);
QD_LAYOUT_OFFSET(QD_CURSOR_SETT_CHANGE, lButtonSwapDelta, 32);
QD_LAYOUT_OFFSET(QD_CURSOR_SETT_CHANGE, dwChangedMask, 36);

/* ==== Device records ====================================================== */

/* QD_GetDeviceInfo. A cbSize of 104 or more fills DUID to szName, with at most
 * cbSize - 56 characters of the name (48 at 104); 120 or more also szPID.
 * Below 104 nothing is filled. */
typedef struct QD_DEVICE_INFO
{
    uint32_t cbSize; /* in: the caller's record size */
    uint32_t ulPadding1;
    QD_DUID DUID;         /* in: the device when the position given is QD_INVALID_POS;
                             out: the device */
    QD_DUID ParentDevice; /* the parent device, QD_INVALID_DUID_VALUE when none */
    QD_DEVICE_MODEL Model;
    QD_BUS_TYPE BusType;
    QD_DEVICETYPE DeviceType;
    char szName[64]; /* the device's persistent name, terminated */
    char szPID[16];  /* its product id as text, terminated */
    uint32_t ulPadding2;
} QD_DEVICE_INFO;
QD_LAYOUT_SIZE(QD_DEVICE_INFO, 120);
QD_LAYOUT_OFFSET(QD_DEVICE_INFO, cbSize, 0);
QD_LAYOUT_OFFSET(QD_DEVICE_INFO, DUID, 8);
QD_LAYOUT_OFFSET(QD_DEVICE_INFO, ParentDevice, 16);
QD_LAYOUT_OFFSET(QD_DEVICE_INFO, Model, 24);
QD_LAYOUT_OFFSET(QD_DEVICE_INFO, BusType, 28);
QD_LAYOUT_OFFSET(QD_DEVICE_INFO, DeviceType, 32);
QD_LAYOUT_OFFSET(QD_DEVICE_INFO, szName, 36);
QD_LAYOUT_OFFSET(QD_DEVICE_INFO, szPID, 100);

/* QD_GetDeviceInfo2. A cbSize of 112 or more fills DUID to szName, with at
 * most cbSize - 64 characters of the name (48 at 112); 124 or more also
 * ulHXPVersion and ulTargetSW; 128 or more also szPID. Below 112 nothing is
 * filled. */
typedef struct QD_DEVICE_INFO2
{
    uint32_t cbSize;
    uint32_t ulPadding1;
    QD_DUID DUID;
    QD_DUID ParentDevice;
    QD_DEVICE_MODEL Model;
    QD_BUS_TYPE BusType;
    QD_DEVICETYPE DeviceType;
    char szName[64];
    char szPID[16];
    uint32_t ulHXPVersion; /* the HXP protocol version the device speaks */
    uint32_t ulTargetSW;   /* the software the device's model is meant for */
    uint32_t ulPadding2;
} QD_DEVICE_INFO2;
QD_LAYOUT_SIZE(QD_DEVICE_INFO2, 128);
QD_LAYOUT_OFFSET(QD_DEVICE_INFO2, DUID, 8);
QD_LAYOUT_OFFSET(QD_DEVICE_INFO2, ParentDevice, 16);
QD_LAYOUT_OFFSET(QD_DEVICE_INFO2, Model, 24);
QD_LAYOUT_OFFSET(QD_DEVICE_INFO2, BusType, 28);
QD_LAYOUT_OFFSET(QD_DEVICE_INFO2, DeviceType, 32);
QD_LAYOUT_OFFSET(QD_DEVICE_INFO2, szName, 36);
QD_LAYOUT_OFFSET(QD_DEVICE_INFO2, szPID, 100);
QD_LAYOUT_OFFSET(QD_DEVICE_INFO2, ulHXPVersion, 116);
QD_LAYOUT_OFFSET(QD_DEVICE_INFO2, ulTargetSW, 120);

/* QD_GetDeviceDetails, by device type. The size word must be exact. */
typedef struct QD_MOUSE_DETAILS
{
    uint32_t ulSize;         /* 16 */
    uint32_t aulReserved[2]; /* not written */
    uint32_t ulDetails;      /* written 0 */
} QD_MOUSE_DETAILS;
QD_LAYOUT_SIZE(QD_MOUSE_DETAILS, 16);
QD_LAYOUT_OFFSET(QD_MOUSE_DETAILS, ulDetails, 12);

typedef struct QD_KEYBOARD_DETAILS
{
    uint32_t ulSize;     /* 8 */
    uint32_t ulReserved; /* not written */
} QD_KEYBOARD_DETAILS;
QD_LAYOUT_SIZE(QD_KEYBOARD_DETAILS, 8);

typedef struct QD_RECEIVER_DETAILS
{
    uint32_t ulSize;         /* 12 */
    uint32_t aulReserved[2]; /* not written */
} QD_RECEIVER_DETAILS;
QD_LAYOUT_SIZE(QD_RECEIVER_DETAILS, 12);

/* ==== Request records: shapes shared by many function codes =============== */

/* A size word alone (QD_DEVICE_READ), or the head of a variable record whose
 * bytes after it belong to the device's drivers (QD_SET_HXP20REPORTING,
 * QD_SET_0x1B03CtrlIDReporting: ulSize at least 4). */
typedef struct QD_SIZE_PARAM
{
    uint32_t ulSize;
} QD_SIZE_PARAM;
QD_LAYOUT_SIZE(QD_SIZE_PARAM, 4);

/* One 32-bit value: set requests read it, get requests write it. */
typedef struct QD_VALUE_PARAM
{
    uint32_t ulSize; /* 8 (QD_GET/SET_LEFT_RIGHT_SWAP: at least 8) */
    uint32_t ulValue;
} QD_VALUE_PARAM;
QD_LAYOUT_SIZE(QD_VALUE_PARAM, 8);
QD_LAYOUT_OFFSET(QD_VALUE_PARAM, ulValue, 4);

/* A size word followed by words whose meaning the device's drivers define;
 * the number in the name is the record's size. */
typedef struct QD_DATA12_PARAM
{
    uint32_t ulSize;
    uint32_t aulData[2];
} QD_DATA12_PARAM;
QD_LAYOUT_SIZE(QD_DATA12_PARAM, 12);

typedef struct QD_DATA16_PARAM
{
    uint32_t ulSize;
    uint32_t aulData[3];
} QD_DATA16_PARAM;
QD_LAYOUT_SIZE(QD_DATA16_PARAM, 16);

typedef struct QD_DATA20_PARAM
{
    uint32_t ulSize;
    uint32_t aulData[4];
} QD_DATA20_PARAM;
QD_LAYOUT_SIZE(QD_DATA20_PARAM, 20);

typedef struct QD_DATA24_PARAM
{
    uint32_t ulSize;
    uint32_t aulData[5];
} QD_DATA24_PARAM;
QD_LAYOUT_SIZE(QD_DATA24_PARAM, 24);

typedef struct QD_DATA28_PARAM
{
    uint32_t ulSize;
    uint32_t aulData[6];
} QD_DATA28_PARAM;
QD_LAYOUT_SIZE(QD_DATA28_PARAM, 28);

typedef struct QD_DATA32_PARAM
{
    uint32_t ulSize;
    uint32_t aulData[7];
} QD_DATA32_PARAM;
QD_LAYOUT_SIZE(QD_DATA32_PARAM, 32);

typedef struct QD_DATA36_PARAM
{
    uint32_t ulSize;
    uint32_t aulData[8];
} QD_DATA36_PARAM;
QD_LAYOUT_SIZE(QD_DATA36_PARAM, 36);

typedef struct QD_DATA56_PARAM
{
    uint32_t ulSize;
    uint32_t aulData[13];
} QD_DATA56_PARAM;
QD_LAYOUT_SIZE(QD_DATA56_PARAM, 56); /* QD_SET_TOUCHPAD_MODELESS_SETTINGS: variable, at least 56 */

typedef struct QD_DATA140_PARAM
{
    uint32_t ulSize;
    uint32_t aulData[34];
} QD_DATA140_PARAM;
QD_LAYOUT_SIZE(QD_DATA140_PARAM, 140);

/* ==== Request records of any device (type 0) ============================== */

/* QD_DEVICE_WRITE: raw bytes for the device, ulSize - 4 of them (at least 4). */
typedef struct QD_DEVICE_WRITE_PARAM
{
    uint32_t ulSize;   /* the whole record, at least 8 */
    uint8_t abData[4]; /* the first of the bytes */
} QD_DEVICE_WRITE_PARAM;
QD_LAYOUT_SIZE(QD_DEVICE_WRITE_PARAM, 8);
QD_LAYOUT_OFFSET(QD_DEVICE_WRITE_PARAM, abData, 4);

/* QD_GET_BATTERY_STATUS: the raw battery status of a device with the older
 * battery reporting, answered from the device record when it is known there. */
typedef struct QD_BATTERY_STATUS
{
    uint32_t ulSize;        /* 12 */
    uint32_t ulChargeLevel; /* out: the level index while ulStatus is 0x81 */
    uint32_t ulStatus;      /* out: 1 to 7 a discharge level index; 0x81 to 0x86 charger
                               codes; any other value no level */
} QD_BATTERY_STATUS;
QD_LAYOUT_SIZE(QD_BATTERY_STATUS, 12);
QD_LAYOUT_OFFSET(QD_BATTERY_STATUS, ulChargeLevel, 4);
QD_LAYOUT_OFFSET(QD_BATTERY_STATUS, ulStatus, 8);

/* QD_DRIVER_VERSION_PARAM.ulSize on entry is the size of the whole block (at
 * least 8); on return it is the length of the text plus one per driver
 * plug-in that answered. szText receives the plug-ins' version strings
 * concatenated, terminated; one that does not fit gives QD_INVALID_PARAMETER
 * and the text holds those collected before it. */
typedef struct QD_DRIVER_VERSION_PARAM
{
    uint32_t ulSize;
    char szText[4]; /* runs to the end of the block */
} QD_DRIVER_VERSION_PARAM;
QD_LAYOUT_SIZE(QD_DRIVER_VERSION_PARAM, 8);
QD_LAYOUT_OFFSET(QD_DRIVER_VERSION_PARAM, szText, 4);

/* QD_SEND_INPUT on the global device: one input record for the system. */
enum
{
    QD_SEND_INPUT_MOUSE = 0,    /* QD_SEND_INPUT_PARAM.ulType */
    QD_SEND_INPUT_KEYBOARD = 1, /* any other type: QD_NOT_IMPLEMENTED */
};
enum
{
    QD_MOUSE_INPUT_MOVE = 0x0001, /* the only two mouse flags passed on */
    QD_MOUSE_INPUT_WHEEL = 0x0800,
};
enum
{
    QD_KEYBOARD_INPUT_EXTENDED = 0x1, /* these four flags are passed on */
    QD_KEYBOARD_INPUT_KEY_UP = 0x2,
    QD_KEYBOARD_INPUT_UNICODE = 0x4,
    QD_KEYBOARD_INPUT_SCAN_CODE = 0x8,
    /* Repeat the key at the system's keyboard delay and speed until a key-up
     * that carries this flag too. */
    QD_KEYBOARD_INPUT_AUTO_REPEAT = 0x10,
};
typedef struct QD_SEND_MOUSE_INPUT
{
    int32_t dx; /* relative movement */
    int32_t dy;
    uint32_t mouseData;   /* wheel delta */
    uint32_t dwFlags;     /* QD_MOUSE_INPUT_* */
    uint32_t time;        /* time stamp for the system, 0: now */
    uint32_t dwExtraInfo; /* extra information value */
} QD_SEND_MOUSE_INPUT;
typedef struct QD_SEND_KEYBOARD_INPUT
{
    uint16_t wVk;            /* virtual key */
    uint16_t wScan;          /* scan code */
    uint32_t dwFlags;        /* QD_KEYBOARD_INPUT_* */
    uint32_t time;           /* time stamp for the system, 0: now */
    uint32_t dwExtraInfo;    /* extra information value */
    uint32_t aulReserved[2]; /* not read */
} QD_SEND_KEYBOARD_INPUT;
typedef struct QD_SEND_INPUT_PARAM
{
    uint32_t ulSize; /* 32 */
    uint32_t ulType; /* QD_SEND_INPUT_MOUSE or QD_SEND_INPUT_KEYBOARD */
    union
    {
        QD_SEND_MOUSE_INPUT Mouse;
        QD_SEND_KEYBOARD_INPUT Keyboard;
    } Input;
} QD_SEND_INPUT_PARAM;
QD_LAYOUT_SIZE(QD_SEND_INPUT_PARAM, 32);
QD_LAYOUT_OFFSET(QD_SEND_INPUT_PARAM, ulType, 4);
QD_LAYOUT_OFFSET(QD_SEND_INPUT_PARAM, Input.Mouse.dx, 8);
QD_LAYOUT_OFFSET(QD_SEND_INPUT_PARAM, Input.Mouse.dy, 12);
QD_LAYOUT_OFFSET(QD_SEND_INPUT_PARAM, Input.Mouse.mouseData, 16);
QD_LAYOUT_OFFSET(QD_SEND_INPUT_PARAM, Input.Mouse.dwFlags, 20);
QD_LAYOUT_OFFSET(QD_SEND_INPUT_PARAM, Input.Mouse.time, 24);
QD_LAYOUT_OFFSET(QD_SEND_INPUT_PARAM, Input.Mouse.dwExtraInfo, 28);
QD_LAYOUT_OFFSET(QD_SEND_INPUT_PARAM, Input.Keyboard.wVk, 8);
QD_LAYOUT_OFFSET(QD_SEND_INPUT_PARAM, Input.Keyboard.wScan, 10);
QD_LAYOUT_OFFSET(QD_SEND_INPUT_PARAM, Input.Keyboard.dwFlags, 12);
QD_LAYOUT_OFFSET(QD_SEND_INPUT_PARAM, Input.Keyboard.time, 16);
QD_LAYOUT_OFFSET(QD_SEND_INPUT_PARAM, Input.Keyboard.dwExtraInfo, 20);
QD_LAYOUT_OFFSET(QD_SEND_INPUT_PARAM, Input.Keyboard.aulReserved, 24);

/* QD_GET_CAPABILITY: one capability by its name (compared without regard to
 * case, e.g. "BATTERY", "RESOLUTION", "HSCROLL"); an unknown name gives
 * QD_INVALID_PARAMETER. Answered in the calling process. */
typedef struct QD_CAPABILITY_QUERY
{
    uint32_t ulSize; /* 24 */
    uint32_t ulPadding1;
    const char* pszName; /* in: terminated name */
    uint32_t ulValue;    /* out: the value */
    uint32_t ulPadding2;
} QD_CAPABILITY_QUERY;
QD_LAYOUT_SIZE(QD_CAPABILITY_QUERY, 24);
QD_LAYOUT_OFFSET(QD_CAPABILITY_QUERY, pszName, 8);
QD_LAYOUT_OFFSET(QD_CAPABILITY_QUERY, ulValue, 16);

/* QD_POWER_STATUS.PowerState. The meaning of the charger states 3, 4 and 6
 * belongs to the device's drivers; older devices report them as the charger
 * codes 0x82 or 0x86 (3), 0x83 (4) and 0x85 (6) of QD_BATTERY_STATUS. */
typedef uint32_t QD_POWER_STATE;
enum
{
    QD_POWER_STATE_UNKNOWN = 0,
    QD_POWER_STATE_IN_USE = 1, /* running on its battery: the only state with a mileage */
    QD_POWER_STATE_CHARGING = 2,
    QD_POWER_STATE_CHARGER_3 = 3,
    QD_POWER_STATE_CHARGER_4 = 4,
    QD_POWER_STATE_CHARGER_6 = 6,
};

/* QD_GET_POWER_STATUS, variable size. ulSize exactly 28 gives this layout;
 * any other size of 24 or more gives QD_POWER_STATUS_OLD; below 24
 * QD_INVALID_PARAMETER. A device without a battery gives
 * QD_DEVICE_NOT_CAPABLE. */
typedef struct QD_POWER_STATUS
{
    uint32_t ulSize; /* in: 28 */
    QD_POWER_STATE PowerState;
    uint32_t ulBatteryRange;    /* highest level value; 0xFFFFFFFF unknown */
    uint32_t ulBatteryLevel;    /* current level, 0 to ulBatteryRange; 0xFFFFFFFF unknown */
    uint32_t ulRawBatteryValue; /* the device's raw value (older devices: the status byte) */
    uint32_t ulWarningLevel;    /* battery warning threshold in percent (default 10) */
    uint32_t ulMileage;         /* remaining battery life in seconds, 0 unknown */
} QD_POWER_STATUS;
QD_LAYOUT_SIZE(QD_POWER_STATUS, 28);
QD_LAYOUT_OFFSET(QD_POWER_STATUS, PowerState, 4);
QD_LAYOUT_OFFSET(QD_POWER_STATUS, ulBatteryRange, 8);
QD_LAYOUT_OFFSET(QD_POWER_STATUS, ulBatteryLevel, 12);
QD_LAYOUT_OFFSET(QD_POWER_STATUS, ulRawBatteryValue, 16);
QD_LAYOUT_OFFSET(QD_POWER_STATUS, ulWarningLevel, 20);
QD_LAYOUT_OFFSET(QD_POWER_STATUS, ulMileage, 24);

/* The older layout of QD_GET_POWER_STATUS, without a warning level. */
typedef struct QD_POWER_STATUS_OLD
{
    uint32_t ulSize; /* in: 24, or any size but 28 that is at least 24 */
    QD_POWER_STATE PowerState;
    uint32_t ulBatteryRange;
    uint32_t ulBatteryLevel;
    uint32_t ulRawBatteryValue;
    uint32_t ulMileage; /* remaining battery life in seconds, 0 unknown */
} QD_POWER_STATUS_OLD;
QD_LAYOUT_SIZE(QD_POWER_STATUS_OLD, 24);
QD_LAYOUT_OFFSET(QD_POWER_STATUS_OLD, ulMileage, 20);

/* MOUSE_SPEED_SCHEME: who owns the pointer speed and acceleration, kept per
 * user. QD_GET/SET_MOUSE_DRIVER_TYPE carry it in QD_MOUSE_DRIVER_TYPE_PARAM. */
typedef uint32_t MOUSE_SPEED_SCHEME;
enum
{
    MOUSE_SPEED_SYSTEM = 0,         /* the system mouse settings */
    MOUSE_SPEED_DRIVER = 1,         /* the maker's drivers; the system settings stay cleared */
    MOUSE_SPEED_COHAB_INUSE = 2,    /* as 1; other mice get the system settings back, told apart
                                       by the maker's mouse announcing itself */
    MOUSE_SPEED_COHAB_RAWINPUT = 3, /* as 2, told apart by raw input */
    MOUSE_CPL_FORGET = 10,          /* set only, while the scheme is 2 or 3: an action that leaves
                                       the scheme as it is */
    MOUSE_CPL_CONFIRM = 11,         /* the same */
};
/* Any other value set gives QD_REGISTRY_ERROR and changes nothing. */
typedef struct QD_MOUSE_DRIVER_TYPE_PARAM
{
    uint32_t ulSize; /* 12 */
    MOUSE_SPEED_SCHEME ulDriverType;
    uint32_t ulReserved; /* not read */
} QD_MOUSE_DRIVER_TYPE_PARAM;
QD_LAYOUT_SIZE(QD_MOUSE_DRIVER_TYPE_PARAM, 12);
QD_LAYOUT_OFFSET(QD_MOUSE_DRIVER_TYPE_PARAM, ulDriverType, 4);

/* QD_GET_DEVICE_FEATURE, QD_SET_DEVICE_FEATURE. Feature ids 1 to 23 (others:
 * QD_INVALID_PARAMETER); a device without the feature gives
 * QD_DEVICE_NOT_CAPABLE. Ids 10 to 16 turn input of the device's mouse or
 * keyboard off while ulState is non-zero: 10 motion, 11 horizontal scroll,
 * 12 wheel, 13 two buttons, 14 to 16 groups of keys. */
typedef struct QD_DEVICE_FEATURE_PARAM
{
    uint32_t ulSize; /* 16 */
    uint32_t ulFeatureId;
    uint32_t ulState;    /* set: in; get: out */
    uint32_t ulReserved; /* not read */
} QD_DEVICE_FEATURE_PARAM;
QD_LAYOUT_SIZE(QD_DEVICE_FEATURE_PARAM, 16);
QD_LAYOUT_OFFSET(QD_DEVICE_FEATURE_PARAM, ulFeatureId, 4);
QD_LAYOUT_OFFSET(QD_DEVICE_FEATURE_PARAM, ulState, 8);

/* QD_GET_TIME_STAMP, answered by the device's driver plug-ins. */
typedef struct QD_TIME_STAMP_PARAM
{
    uint32_t ulSize;       /* 24 */
    uint32_t ulReserved;   /* the plug-in's */
    QD_DUID DUID;          /* out: the device that was used */
    uint64_t ullTimeStamp; /* out: when it was used last; larger is later */
} QD_TIME_STAMP_PARAM;
QD_LAYOUT_SIZE(QD_TIME_STAMP_PARAM, 24);
QD_LAYOUT_OFFSET(QD_TIME_STAMP_PARAM, DUID, 8);
QD_LAYOUT_OFFSET(QD_TIME_STAMP_PARAM, ullTimeStamp, 16);

/* A wheel-resolution setting: the value in bits 0-15, the caller's priority
 * (signed 16 bits) in bits 16-31. Of the settings that clients hold on one
 * mouse, the highest priority wins, and among equal ones the newest. The
 * priority QD_WHEEL_PRIORITY_RELEASE gives the caller's setting up. */
#define QD_WHEEL_SETTING(value, priority)                                                                    \
    ((uint32_t)(((uint32_t)(uint16_t)(priority) << 16) | (uint16_t)(value)))
enum
{
    QD_WHEEL_PRIORITY_RELEASE = -32768
};

/* QD_SET_MOUSE_WHEEL_RESOLUTION_WITH_PRIORITY on the global device. A client
 * sends QD_SET_MOUSE_WHEEL_RESOLUTION to the mouse instead; the library turns
 * it into this request. Always QD_SUCCESS. */
typedef struct QD_WHEEL_PRIORITY_PARAM
{
    uint32_t ulSize;      /* 32 */
    uint32_t ulReserved1; /* not read */
    QD_POSITION Client;   /* the requesting process */
    QD_DUID DUID;         /* the mouse */
    uint32_t ulSetting;   /* QD_WHEEL_SETTING */
    uint32_t ulReserved2; /* not read */
} QD_WHEEL_PRIORITY_PARAM;
QD_LAYOUT_SIZE(QD_WHEEL_PRIORITY_PARAM, 32);
QD_LAYOUT_OFFSET(QD_WHEEL_PRIORITY_PARAM, Client, 8);
QD_LAYOUT_OFFSET(QD_WHEEL_PRIORITY_PARAM, DUID, 16);
QD_LAYOUT_OFFSET(QD_WHEEL_PRIORITY_PARAM, ulSetting, 24);

/* The library asks the main process for a model's feature-information file
 * with this record and the function code 0x0000001D on the global device;
 * clients read feature information with QD_GetFeatureList and
 * QD_GetFeatureInfo. */
typedef struct QD_FEATURE_PATH_PARAM
{
    uint32_t ulSize;       /* 268 */
    QD_DEVICE_MODEL Model; /* in */
    char szPath[MAX_PATH]; /* out: the file's path, terminated */
} QD_FEATURE_PATH_PARAM;
QD_LAYOUT_SIZE(QD_FEATURE_PATH_PARAM, 268);
QD_LAYOUT_OFFSET(QD_FEATURE_PATH_PARAM, Model, 4);
QD_LAYOUT_OFFSET(QD_FEATURE_PATH_PARAM, szPath, 8);

/* QD_GET_REGISTER, QD_SET_REGISTER. The library copies the buffers into the
 * request and the answer back into pBuffer (for both codes); pBuffer2 is sent
 * but not copied back. */
typedef struct QD_REGISTER_PARAM
{
    uint32_t cbSize;        /* 48 */
    uint32_t aulAddress[3]; /* register addressing, as the device's drivers define it */
    uint32_t ulDataSize;    /* bytes in each buffer */
    uint32_t ulReserved;
    void* pBuffer;        /* data buffer, writable; receives the answer */
    const void* pBuffer2; /* optional second buffer of ulDataSize bytes, or NULL */
    void* pCRP;           /* the library's */
} QD_REGISTER_PARAM;
QD_LAYOUT_SIZE(QD_REGISTER_PARAM, 48);
QD_LAYOUT_OFFSET(QD_REGISTER_PARAM, aulAddress, 4);
QD_LAYOUT_OFFSET(QD_REGISTER_PARAM, ulDataSize, 16);
QD_LAYOUT_OFFSET(QD_REGISTER_PARAM, pBuffer, 24);
QD_LAYOUT_OFFSET(QD_REGISTER_PARAM, pBuffer2, 32);
QD_LAYOUT_OFFSET(QD_REGISTER_PARAM, pCRP, 40);

/* QD_HOT_WRITE_PARAM.ulFlags: the call returns only when the device's driver
 * reports the write done (the request's status), failed
 * (QD_UNSUCCESSFULL), cut off by a disconnection (QD_DEVICE_REMOVAL) or out
 * of sequence (QD_SEQUENCE_ERROR), after ulTimeOut ms (QD_TIMEOUT), or when
 * the process unloads the library (QD_CLIENT_UNLOADED). A request that
 * fails outright returns its failure at once, without waiting. */
enum
{
    BLOCK_UNTIL_COMPLETE = 0x1
};

/* QD_HOT_WRITE: a write through the maker's HID extension protocol. */
typedef struct QD_HOT_WRITE_PARAM
{
    uint32_t cbSize; /* 48 */
    uint32_t ulReserved1;
    uint32_t ulFlags; /* BLOCK_UNTIL_COMPLETE or 0 */
    uint32_t ulReserved2;
    uint64_t ullDataSize; /* bytes to write */
    const void* pBuffer;  /* the bytes, readable */
    uint32_t ulTimeOut;   /* with BLOCK_UNTIL_COMPLETE: milliseconds to wait */
    uint32_t ulReserved3;
    void* pCRP; /* the library's */
} QD_HOT_WRITE_PARAM;
QD_LAYOUT_SIZE(QD_HOT_WRITE_PARAM, 48);
QD_LAYOUT_OFFSET(QD_HOT_WRITE_PARAM, ulFlags, 8);
QD_LAYOUT_OFFSET(QD_HOT_WRITE_PARAM, ullDataSize, 16);
QD_LAYOUT_OFFSET(QD_HOT_WRITE_PARAM, pBuffer, 24);
QD_LAYOUT_OFFSET(QD_HOT_WRITE_PARAM, ulTimeOut, 32);
QD_LAYOUT_OFFSET(QD_HOT_WRITE_PARAM, pCRP, 40);

/* ==== Mouse request records (type 1) ====================================== */

/* QD_GET_MOUSE_SPEED, QD_SET_MOUSE_SPEED. Speeds use the scale 9, 12, 18, 25,
 * 35, 50, 71, 100, 119, 141, 168 (50 is the system's middle speed). Under
 * MOUSE_SPEED_SYSTEM the system speed is set, and X and Y must be equal (else
 * QD_INVALID_PARAMETER). */
typedef struct QD_MOUSE_SPEED_PARAM
{
    uint32_t ulSize; /* 12 */
    uint32_t ulSpeedX;
    uint32_t ulSpeedY;
} QD_MOUSE_SPEED_PARAM;
QD_LAYOUT_SIZE(QD_MOUSE_SPEED_PARAM, 12);
QD_LAYOUT_OFFSET(QD_MOUSE_SPEED_PARAM, ulSpeedX, 4);
QD_LAYOUT_OFFSET(QD_MOUSE_SPEED_PARAM, ulSpeedY, 8);

/* QD_GET_MOUSE_BUTTON_MAPPING, QD_SET_MOUSE_BUTTON_MAPPING: the logical button
 * (the action) of a physical button. A mapping that was set is remembered and
 * restored when the console session comes back. */
typedef struct QD_MOUSE_BUTTON_MAPPING_PARAM
{
    uint32_t ulSize;           /* 12 */
    uint32_t ulPhysicalButton; /* 1 to 32 */
    uint32_t ulLogicalButton;  /* set: in; get: out */
} QD_MOUSE_BUTTON_MAPPING_PARAM;
QD_LAYOUT_SIZE(QD_MOUSE_BUTTON_MAPPING_PARAM, 12);
QD_LAYOUT_OFFSET(QD_MOUSE_BUTTON_MAPPING_PARAM, ulPhysicalButton, 4);
QD_LAYOUT_OFFSET(QD_MOUSE_BUTTON_MAPPING_PARAM, ulLogicalButton, 8);

/* QD_GET_MOUSE_RESOLUTION, QD_SET_MOUSE_RESOLUTION. Resolution 0 sets the
 * device's default. The first process to change a mouse's resolution owns
 * that change: when it ends, the default comes back. */
typedef struct QD_MOUSE_RESOLUTION_PARAM
{
    uint32_t ulSize; /* 16 */
    uint32_t ulResolution;
    uint32_t aulReserved[2]; /* the device's drivers' */
} QD_MOUSE_RESOLUTION_PARAM;
QD_LAYOUT_SIZE(QD_MOUSE_RESOLUTION_PARAM, 16);
QD_LAYOUT_OFFSET(QD_MOUSE_RESOLUTION_PARAM, ulResolution, 4);

/* QD_GET_MOUSE_RESOLUTION_XY, QD_SET_MOUSE_RESOLUTION_XY. */
typedef struct QD_MOUSE_RESOLUTION_XY_PARAM
{
    uint32_t ulSize; /* 20 */
    uint32_t ulResolutionX;
    uint32_t ulResolutionY;
    uint32_t aulReserved[2]; /* the device's drivers' */
} QD_MOUSE_RESOLUTION_XY_PARAM;
QD_LAYOUT_SIZE(QD_MOUSE_RESOLUTION_XY_PARAM, 20);
QD_LAYOUT_OFFSET(QD_MOUSE_RESOLUTION_XY_PARAM, ulResolutionX, 4);
QD_LAYOUT_OFFSET(QD_MOUSE_RESOLUTION_XY_PARAM, ulResolutionY, 8);

/* QD_GET_MOUSE_RESOLUTION_LIST, QD_SET_MOUSE_RESOLUTION_LIST: the resolutions
 * the resolution buttons step through. */
#define QD_MAX_RESOLUTIONS 16
typedef struct QD_MOUSE_RESOLUTION_LIST_PARAM
{
    uint32_t ulSize; /* 140 */
    uint32_t ulResolutionX[QD_MAX_RESOLUTIONS];
    uint32_t ulResolutionY[QD_MAX_RESOLUTIONS];
    uint32_t ulResolutionCount; /* entries in use */
    uint32_t ulCurrentIndex;    /* the entry in force */
} QD_MOUSE_RESOLUTION_LIST_PARAM;
QD_LAYOUT_SIZE(QD_MOUSE_RESOLUTION_LIST_PARAM, 140);
QD_LAYOUT_OFFSET(QD_MOUSE_RESOLUTION_LIST_PARAM, ulResolutionX, 4);
QD_LAYOUT_OFFSET(QD_MOUSE_RESOLUTION_LIST_PARAM, ulResolutionY, 68);
QD_LAYOUT_OFFSET(QD_MOUSE_RESOLUTION_LIST_PARAM, ulResolutionCount, 132);
QD_LAYOUT_OFFSET(QD_MOUSE_RESOLUTION_LIST_PARAM, ulCurrentIndex, 136);

/* QD_GET_MOUSE_RESOLUTION_BUTTONS, QD_SET_MOUSE_RESOLUTION_BUTTONS, variable:
 * ulSize 12 carries two words, 16 or more all three. */
typedef struct QD_MOUSE_RESOLUTION_BUTTONS_PARAM
{
    uint32_t ulSize;        /* at least 12 */
    uint32_t aulButtons[3]; /* as the device's drivers define them */
} QD_MOUSE_RESOLUTION_BUTTONS_PARAM;
QD_LAYOUT_SIZE(QD_MOUSE_RESOLUTION_BUTTONS_PARAM, 16);
QD_LAYOUT_OFFSET(QD_MOUSE_RESOLUTION_BUTTONS_PARAM, aulButtons, 4);

/* QD_SET_CHORDING_PARMS. */
typedef struct QD_CHORDING_PARMS_PARAM
{
    uint32_t ulSize;     /* 12 */
    uint32_t ulDelay;    /* chording delay */
    uint32_t ulReserved; /* the device's drivers' */
} QD_CHORDING_PARMS_PARAM;
QD_LAYOUT_SIZE(QD_CHORDING_PARMS_PARAM, 12);
QD_LAYOUT_OFFSET(QD_CHORDING_PARMS_PARAM, ulDelay, 4);

/* QD_GET_MOUSE_WHEEL_RESOLUTION, QD_SET_MOUSE_WHEEL_RESOLUTION, variable.
 * The get answers the wheel resolution the mouse offers (a mouse without a
 * high-resolution wheel gives QD_DEVICE_NOT_CAPABLE). The set records this
 * process's setting with its priority (QD_WHEEL_SETTING) and applies the
 * winning setting of all processes; it is given up when the process ends. */
typedef struct QD_MOUSE_WHEEL_RESOLUTION_PARAM
{
    uint32_t ulSize;            /* at least 12 */
    uint32_t ulSetting;         /* set: QD_WHEEL_SETTING(value, priority) */
    uint32_t ulWheelResolution; /* get: out */
} QD_MOUSE_WHEEL_RESOLUTION_PARAM;
QD_LAYOUT_SIZE(QD_MOUSE_WHEEL_RESOLUTION_PARAM, 12);
QD_LAYOUT_OFFSET(QD_MOUSE_WHEEL_RESOLUTION_PARAM, ulSetting, 4);
QD_LAYOUT_OFFSET(QD_MOUSE_WHEEL_RESOLUTION_PARAM, ulWheelResolution, 8);

/* ==== Keyboard request records (type 2) =================================== */

/* QD_GET_KBD_CRYPTO_KEY: the key of a secure keyboard, handed out once per
 * key the keyboard delivers (QD_IOCONTROL_ERROR when none is waiting;
 * QD_INVALID_FUNCTION for a keyboard without secure input). */
#define QD_MAX_KBD_KEY_LENGTH 64
typedef struct QD_KBD_CRYPTO_KEY_PARAM
{
    uint32_t ulSize;                      /* 72 */
    uint32_t ulKeyLength;                 /* out: bytes of abKey in use */
    uint8_t abKey[QD_MAX_KBD_KEY_LENGTH]; /* out */
} QD_KBD_CRYPTO_KEY_PARAM;
QD_LAYOUT_SIZE(QD_KBD_CRYPTO_KEY_PARAM, 72);
QD_LAYOUT_OFFSET(QD_KBD_CRYPTO_KEY_PARAM, ulKeyLength, 4);
QD_LAYOUT_OFFSET(QD_KBD_CRYPTO_KEY_PARAM, abKey, 8);

/* QD_GET_KBD_SECURED_STATE (QD_INVALID_FUNCTION without secure input). */
typedef struct QD_KBD_SECURED_STATE_PARAM
{
    uint32_t ulSize;         /* 12 */
    uint32_t bSecureRequest; /* out */
    uint32_t bSecured;       /* out */
} QD_KBD_SECURED_STATE_PARAM;
QD_LAYOUT_SIZE(QD_KBD_SECURED_STATE_PARAM, 12);
QD_LAYOUT_OFFSET(QD_KBD_SECURED_STATE_PARAM, bSecureRequest, 4);
QD_LAYOUT_OFFSET(QD_KBD_SECURED_STATE_PARAM, bSecured, 8);

/* F-Lock: one state shared by every keyboard and receiver that has it, kept
 * per user. QD_SET_KBD_FLOCK_STATE from a client answers QD_SUCCESS at once;
 * the main process then sends the state to every such device. A keyboard
 * without an F-Lock key gives QD_INVALID_FUNCTION. */

/* ==== Display request records (type 4) ==================================== */

/* QD_DISPLAY_LINES.ulLine with QD_DISPLAY_LINE_CLEAR: every line. */
#define QD_DISPLAY_ALL_LINES ((uint32_t)0xFFFFFFFFu)
/* QD_DISPLAY_LINES.ulMode: clear; the modes 2 to 4 write text. */
enum
{
    QD_DISPLAY_LINE_CLEAR = 1
};

/* QD_SET_DISPLAY_LINES: write text on a line, or clear a line or all lines.
 * ulLine must be below the display's line count (QD_INVALID_PARAMETER); an
 * empty text clears the line. A device without text lines gives
 * QD_DEVICE_NOT_CAPABLE. */
typedef struct QD_DISPLAY_LINES
{
    uint32_t ulSize;   /* 32 */
    uint32_t ulLine;   /* line number, or QD_DISPLAY_ALL_LINES to clear */
    uint32_t ulMode;   /* QD_DISPLAY_LINE_CLEAR, or 2 to 4: text, as the display's
                          drivers define the modes */
    uint32_t ulLength; /* bytes of text */
    const void* pData; /* the text, readable over ulLength */
    void* pReserved;   /* the library's */
} QD_DISPLAY_LINES;
QD_LAYOUT_SIZE(QD_DISPLAY_LINES, 32);
QD_LAYOUT_OFFSET(QD_DISPLAY_LINES, ulLine, 4);
QD_LAYOUT_OFFSET(QD_DISPLAY_LINES, ulMode, 8);
QD_LAYOUT_OFFSET(QD_DISPLAY_LINES, ulLength, 12);
QD_LAYOUT_OFFSET(QD_DISPLAY_LINES, pData, 16);
QD_LAYOUT_OFFSET(QD_DISPLAY_LINES, pReserved, 24);

/* QD_SET_LOCAL_MESSAGES, QD_GET_LOCAL_MESSAGES: one of the messages stored in
 * the display. A message the display does not have gives
 * QD_DEVICE_NOT_CAPABLE; a number outside 1 to 32 QD_INVALID_PARAMETER. */
typedef struct QD_LOCAL_MESSAGE
{
    uint32_t ulSize;    /* 32 */
    uint32_t ulMessage; /* 1 to 32 */
    uint32_t ulLength;  /* bytes of pData */
    uint32_t ulReserved;
    void* pData;     /* set: the message; get: receives UTF-16 text, at most
                        ulLength / 2 characters with the terminating NUL */
    void* pReserved; /* the library's */
} QD_LOCAL_MESSAGE;
QD_LAYOUT_SIZE(QD_LOCAL_MESSAGE, 32);
QD_LAYOUT_OFFSET(QD_LOCAL_MESSAGE, ulMessage, 4);
QD_LAYOUT_OFFSET(QD_LOCAL_MESSAGE, ulLength, 8);
QD_LAYOUT_OFFSET(QD_LOCAL_MESSAGE, pData, 16);
QD_LAYOUT_OFFSET(QD_LOCAL_MESSAGE, pReserved, 24);

/* QD_SET_DISPLAY_CALC_FORMAT: the calculator's two separators, which must
 * differ and may not be digits (else QD_INVALID_PARAMETER). */
typedef struct QD_DISPLAY_CALC_FORMAT_PARAM
{
    uint32_t ulSize; /* 12 */
    char achSeparators[2];
    uint8_t abReserved[6]; /* the display's drivers' */
} QD_DISPLAY_CALC_FORMAT_PARAM;
QD_LAYOUT_SIZE(QD_DISPLAY_CALC_FORMAT_PARAM, 12);
QD_LAYOUT_OFFSET(QD_DISPLAY_CALC_FORMAT_PARAM, achSeparators, 4);

/* QD_SET_DISPLAY_TEMP_FORMAT: ulFormat 1, 2 or 3, each only on a display that
 * offers it (else QD_DEVICE_NOT_CAPABLE). */
typedef struct QD_DISPLAY_TEMP_FORMAT_PARAM
{
    uint32_t ulSize; /* 20 */
    uint32_t ulFormat;
    uint32_t aulReserved[3]; /* the display's drivers' */
} QD_DISPLAY_TEMP_FORMAT_PARAM;
QD_LAYOUT_SIZE(QD_DISPLAY_TEMP_FORMAT_PARAM, 20);
QD_LAYOUT_OFFSET(QD_DISPLAY_TEMP_FORMAT_PARAM, ulFormat, 4);

/* ==== Feature information ================================================= */

/* One feature record of a device model, as QD_GetFeatureInfo copies it: this
 * head followed by ulSize - 12 bytes of feature data. */
typedef struct tFeatureInfo
{
    uint32_t ulSize; /* the whole record, head included */
    uint32_t ulFeatureId;
    uint32_t ulFlags; /* QD_FEATURE_FLAG_* */
} tFeatureInfo;
QD_LAYOUT_SIZE(tFeatureInfo, 12);
QD_LAYOUT_OFFSET(tFeatureInfo, ulFeatureId, 4);
QD_LAYOUT_OFFSET(tFeatureInfo, ulFlags, 8);

/* A record for the device layer's own use; the exports leave it out. */
enum
{
    QD_FEATURE_FLAG_INTERNAL = 0x200
};

/* ==== Client identifier and analytics ===================================== */

/* How a client identifier string from QD_GetClientUIDString was allocated;
 * QD_DestroyUIDString needs it back. */
enum
{
    UID_KIND_RPC = 0x525043,
    UID_KIND_HEAP = 0x48454150,
};

/* Client identifier: 32 lower-case hexadecimal characters and a NUL. */
#define QD_CLIENT_UID_SIZE 33

/* Commands for the analytics client's pipe (QD_ControlWAClient). */
typedef int32_t WA_COMMAND;
enum
{
    WA_COMMAND_PAUSE = 1,   /* ".PAUSE" */
    WA_COMMAND_UNPAUSE = 2, /* ".UNPAUSE" */
    WA_COMMAND_OFF = 3,     /* ".OFF 1" */
    WA_COMMAND_EOF = 4,     /* ".EOF": the analytics client ends */
};

/* ==== Exports: devices ==================================================== */

/* Counts the devices visible to clients (the global device is never counted).
 * pCount: receives the count. Guards; QD_INVALID_POINTER. */
QD_EXPORT QD_STATUS QD_API QD_GetDeviceCount(uint32_t* pCount);

/* As QD_GetDeviceCount, counting only the visible devices that their drivers
 * report as Velto devices. */
QD_EXPORT QD_STATUS QD_API QD_GetVeltoDeviceCount(uint32_t* pCount);

/* Enumeration. QD_GetFirstDevicePosition stores the position of the first
 * visible device in *pPos, QD_GetNextDevicePosition advances *pPos to the next
 * visible one; both store QD_INVALID_POS when there is none (a position of
 * QD_INVALID_POS stays so) and answer QD_SUCCESS. A device's position is its
 * DUID. Devices may come and go between calls: the enumeration is not a
 * snapshot, and a position whose device has gone since still leads on to
 * the devices after it. A position that no enumeration can give gives
 * QD_INVALID_PARAMETER and *pPos is left as it was. Guards;
 * QD_INVALID_POINTER. */
QD_EXPORT QD_STATUS QD_API QD_GetFirstDevicePosition(QD_POSITION* pPos);
QD_EXPORT QD_STATUS QD_API QD_GetNextDevicePosition(QD_POSITION* pPos);

/* Copies a device's description into *pInfo, as far as pInfo->cbSize reaches
 * (see QD_DEVICE_INFO). Position: from the enumeration, or QD_INVALID_POS to
 * name the device by pInfo->DUID, which cbSize must then cover (else
 * QD_INVALID_SIZE). Guards; QD_INVALID_POINTER (the size word is not
 * readable, or the record is not writable over cbSize); QD_DEVICE_REMOVAL
 * (the device at Position is being removed); QD_INVALID_DUID (no device at
 * Position, no such DUID, or the device is hidden - hidden devices are
 * refused to every process). */
QD_EXPORT QD_STATUS QD_API QD_GetDeviceInfo(QD_POSITION Position, QD_DEVICE_INFO* pInfo);

/* As QD_GetDeviceInfo, with the larger record QD_DEVICE_INFO2. */
QD_EXPORT QD_STATUS QD_API QD_GetDeviceInfo2(QD_POSITION Position, QD_DEVICE_INFO2* pInfo);

/* Checks a details record against the device's type: pDetails points to a
 * QD_MOUSE_DETAILS, QD_KEYBOARD_DETAILS or QD_RECEIVER_DETAILS whose size word
 * must be exact. Display and audio devices answer QD_SUCCESS and write
 * nothing; the global device answers QD_INTERNAL_ERROR. Guards;
 * QD_INVALID_DUID; QD_INVALID_SIZE; QD_INVALID_POINTER. */
QD_EXPORT QD_STATUS QD_API QD_GetDeviceDetails(QD_DUID DUID, void* pDetails);

/* Copies the model name of a device (at most 63 characters) into pszName,
 * terminated. cchName: the buffer's size in bytes. Guards; QD_INVALID_POINTER
 * (pszName not writable over cchName); QD_INVALID_SIZE (cchName 0, or too
 * small for the name and its terminator: nothing written); QD_INVALID_DUID
 * (no such device, being removed, or hidden). */
QD_EXPORT QD_STATUS QD_API QD_GetDeviceName(QD_DUID DUID, char* pszName, uint32_t cchName);

/* ==== Exports: requests =================================================== */

/* Sends one request to a device: read or change a setting, or ask the device
 * layer for a service. DUID: the device, or QD_GLOBAL_DUID for the global
 * device. Function: a code of QD_FUNCTION_LIST, whose row names the record
 * pParam points to (NULL for a code without one). The record is probed,
 * may be answered in the calling process, or travels to the main process and
 * back; its answer is in it when the call returns.
 * Returns the request's status: QD_SUCCESS, an informational status, or a
 * failure - the guards' status; QD_INVALID_DUID (no such device, or hidden);
 * QD_INVALID_FUNCTION (a code of another device type, or beyond its table, or
 * not offered by this device); QD_INVALID_POINTER, QD_INVALID_SIZE (the
 * record, and the name of a QD_CAPABILITY_QUERY); QD_LOW_RESOURCES (no
 * memory, all four request channels busy, or the main process's request
 * queue full); QD_MUTEX_ERROR; QD_MAIN_PROCESS_ERROR (the main process ended,
 * also while the request was on its way: the call returns within moments);
 * QD_INTERNAL_ERROR (the link to the main process failed); or what the
 * device's handlers and drivers answer (QD_DEVICE_NOT_CAPABLE,
 * QD_INVALID_PARAMETER, ...). Output that a request returns for a record
 * that is not writable is dropped. */
QD_EXPORT QD_STATUS QD_API QD_DeviceControl(QD_DUID DUID, QD_FUNCTION Function, void* pParam);

/* ==== Exports: events ===================================================== */

/* Registers for an event (see QD_REG_INFO, QD_EVENT_FLAGS, Event parameters).
 * Returns the registration's handle, QD_INVALID_HANDLE_VALUE on failure;
 * whenever the record itself was acceptable (cbSize exactly 96, writable) its
 * Status holds the status and hEventHandle the handle. Events may arrive
 * before the call has returned. Failures: the guards' status; QD_INVALID_SIZE,
 * QD_INVALID_POINTER (the record is not written); QD_INVALID_CALLBACK;
 * QD_INVALID_DUID; QD_INVALID_EVENT, QD_INVALID_PARAMETER,
 * QD_DEVICE_NOT_CAPABLE (refused for this device); QD_EVENT_DUPLICATION;
 * QD_EXCLUSIVE_CONFLICT; QD_LIST_OVERFLOW (the main process's tables are
 * full).
 * A callback or a window handling a sent event may call every export,
 * register, and unregister any registration, its own included; nothing
 * deadlocks. With QD_EVENT_FLAG_WAIT_COMPLETION the main process holds the
 * event (that event type on that device) until this process has handled it,
 * at most 1000 ms: meanwhile no other registration receives it, and a
 * registration or unregistration for the same event type on the same device,
 * from any process, waits, and the other registrations and unregistrations
 * wait behind it. A callback that makes one therefore returns only once
 * those 1000 ms have passed. */
QD_EXPORT QD_HANDLE QD_API QD_RegisterEvent(QD_REG_INFO* pRegInfo);

/* Registers ulCount records in array order (at most 2048, else
 * QD_INVALID_PARAMETER and none is registered). Each record's Status and
 * hEventHandle tell its result; one failure or more gives QD_UNSUCCESSFULL,
 * the others stay registered. 0 records: QD_SUCCESS. QD_INVALID_POINTER when
 * the array is not writable. */
QD_EXPORT QD_STATUS QD_API QD_RegisterMultipleEvents(uint32_t ulCount, QD_REG_INFO* pRegInfo);

/* Ends a registration, whatever device it was made on. Guards;
 * QD_INVALID_PARAMETER for QD_INVALID_HANDLE_VALUE; QD_INVALID_HANDLE for a
 * handle that names no registration (also the second time for the same one). */
QD_EXPORT QD_STATUS QD_API QD_UnregisterEvent(QD_HANDLE hEvent);

/* Counts how often this process has opened the interface. QD_Open runs the
 * guards and answers their status; a failed open is not counted. The last
 * QD_Close (the count back at 0) ends event delivery to this process for the
 * rest of its life: a later QD_Open does not bring it back. QD_Close runs no
 * guard and answers QD_SUCCESS, also after the main process has ended;
 * QD_INTERNAL_ERROR only when the library's start-up in this process could
 * not build its side of the link. A QD_Close without its QD_Open is a
 * caller's fault. */
QD_EXPORT QD_STATUS QD_API QD_Open(void);
QD_EXPORT QD_STATUS QD_API QD_Close(void);

/* ==== Exports: versions =================================================== */

/* Copies the library's build version ("6.00.115") into pszVersion, terminated.
 * cchVersion: the buffer's size in bytes. QD_INVALID_POINTER (NULL, or not
 * writable over cchVersion); QD_INVALID_SIZE (too small for the text and its
 * terminator: nothing written). Runs no guard. */
QD_EXPORT QD_STATUS QD_API QD_GetDriverVersionString(char* pszVersion, uint32_t cchVersion);

/* Reads the installed product's version text into pszBuffer, terminated.
 * pcbSize: in, the buffer's size in bytes; unchanged on success. Both NULL:
 * QD_INVALID_PARAMETER; one of them NULL, or not writable (the buffer over
 * *pcbSize): QD_INVALID_POINTER. Buffer too small: QD_INVALID_SIZE, nothing
 * written to it, and *pcbSize = the size needed, terminator included.
 * Product not installed: QD_SYSTEM_ERROR. */
QD_EXPORT QD_STATUS QD_API QD_GetXCVerStringA(char* pszBuffer, uint32_t* pcbSize);

/* Not offered: always QD_NOT_IMPLEMENTED. */
QD_EXPORT QD_STATUS QD_API QD_GetXCVerStringW(WCHAR* pszBuffer, uint32_t* pcbSize);

/* ==== Exports: client identifier and per-user registry subkey ============= */

/* Gives the current user's client identifier (QD_CLIENT_UID_SIZE bytes with
 * its NUL), creating and storing one on first use. *ppszUID receives a new
 * string that the caller owns and frees with QD_DestroyUIDString and the kind
 * stored in *pulKind (UID_KIND_HEAP or UID_KIND_RPC); *pcbLength, when
 * pcbLength is not NULL, receives 33 on success. When the new identifier
 * cannot be stored, bKeepUnsaved TRUE still returns it (with the storing
 * failure as the status); FALSE returns no string. ppszUID or pulKind NULL:
 * QD_INVALID_POINTER; QD_LOW_RESOURCES; QD_SYSTEM_ERROR; QD_REGISTRY_ERROR;
 * the status of QD_GenerateAndReserveUserRegSubKey. Callers in several
 * processes that must agree on one identifier serialise their first calls. */
QD_EXPORT QD_STATUS QD_API QD_GetClientUIDString(char** ppszUID, uint64_t* pcbLength, uint32_t* pulKind,
                                                 BOOL bKeepUnsaved);

/* Frees a string of QD_GetClientUIDString by its kind. NULL: QD_SUCCESS. A kind
 * other than UID_KIND_RPC or UID_KIND_HEAP: QD_INVALID_PARAMETER and nothing is
 * freed. QD_SYSTEM_ERROR when the free fails. */
QD_EXPORT QD_STATUS QD_API QD_DestroyUIDString(char* pszUID, uint32_t ulKind);

/* Gives the current user a number and a machine-wide registry subkey of its
 * own when it has none yet; changes nothing otherwise. QD_REGISTRY_ERROR;
 * QD_SYSTEM_ERROR; QD_INTERNAL_ERROR. */
QD_EXPORT QD_STATUS QD_API QD_GenerateAndReserveUserRegSubKey(void);

/* Opens the current user's subkey with the access samDesired; *phKey receives
 * a key that the caller owns and closes with RegCloseKey. Run
 * QD_GenerateAndReserveUserRegSubKey first: a user without a subkey gives
 * QD_REGISTRY_ERROR. phKey NULL: QD_INVALID_POINTER; QD_SYSTEM_ERROR;
 * QD_INTERNAL_ERROR. Both calls fail instead of waiting for ever when another
 * process holds the subkey lock and does not let it go. */
QD_EXPORT QD_STATUS QD_API QD_GetUserRegSubKey(HKEY* phKey, REGSAM samDesired);

/* ==== Exports: analytics ================================================== */

/* Starts the analytics client program (its command line is a machine
 * setting), hidden, with a new pipe as its standard input when phPipeRead or
 * phPipeWrite is given. Each handle goes to the caller through its address,
 * or is closed when the address is NULL; the caller closes what it receives.
 * Only the read end is inherited by the program, so closing the write end
 * ends the program's input.
 * QD_SYSTEM_ERROR (not installed, or the start failed: nothing is left open);
 * QD_LOW_RESOURCES. */
QD_EXPORT QD_STATUS QD_API QD_RunWAClient(HANDLE* phProcess, HANDLE* phPipeRead, HANDLE* phPipeWrite);

/* Writes one WA_COMMAND to the analytics client's pipe. hPipeWrite NULL:
 * QD_INVALID_HANDLE; a command outside 1 to 4: QD_INVALID_PARAMETER (negative:
 * QD_INTERNAL_ERROR); QD_SYSTEM_ERROR (write failed); QD_UNSUCCESSFULL (the
 * pipe took part of it). */
QD_EXPORT QD_STATUS QD_API QD_ControlWAClient(HANDLE hPipeWrite, WA_COMMAND Command);

/* Writes one analytics event to the pipe as one JSON object on one line:
 * { pszPrefix "evcat":category,"evname":name[,"evdata":data]
 * [,"evstatus":status][,"evgroup":group][,"evextra":extra] } and a line feed.
 * pszPrefix is inserted as it is: empty, or members that end with a comma.
 * pszExtra, when given, is inserted as it is, as a JSON value; the other texts
 * become JSON string values, escaped so that no text can end its string or
 * the line. The last four may be NULL (left out). hPipeWrite
 * NULL: QD_INVALID_HANDLE; prefix, category or name NULL:
 * QD_INVALID_PARAMETER; QD_LOW_RESOURCES; QD_SYSTEM_ERROR;
 * QD_UNSUCCESSFULL (the pipe took part of the line). */
QD_EXPORT QD_STATUS QD_API QD_AddEventWAClient(HANDLE hPipeWrite, const char* pszPrefix,
                                               const char* pszCategory, const char* pszName,
                                               const char* pszData, const char* pszStatus,
                                               const char* pszGroup, const char* pszExtra);

/* Stores the current user's analytics consent (0 off, anything else on).
 * QD_SYSTEM_ERROR. */
QD_EXPORT QD_STATUS QD_API QD_EnableWAClient(uint32_t ulConsent);

/* Reads the current user's analytics consent into *pulConsent. NULL:
 * QD_INVALID_POINTER; a user who never answered: QD_SYSTEM_ERROR (treat as
 * off). */
QD_EXPORT QD_STATUS QD_API QD_IsWAClientEnabled(uint32_t* pulConsent);

/* Hands the main process a user's analytics decision and waits until it is
 * handled: the low 32 bits of lParam are the new consent, which the main
 * process stores and acts on (starting or ending the analytics client).
 * QD_INTERNAL_ERROR when no main window takes it (none yet, or the main
 * process has begun to shut down). */
QD_EXPORT QD_STATUS QD_API QD_SendWAClientUserCommand(WPARAM wParam, LPARAM lParam);

/* ==== Exports: feature information ======================================== */

/* The feature ids of a device model, read from the model's feature file.
 * pIdList NULL: *pCount receives the number of features. pIdList given:
 * *pCount is its capacity in ids and is not written; the ids are copied in
 * file order (the rest of the array stays as it was), or QD_INVALID_SIZE when
 * the capacity is too small (nothing written) or so large that the list would
 * exceed 4 GB.
 * QD_INVALID_PARAMETER (no such model); QD_DEVICE_NOT_CAPABLE (the model has
 * no feature file); QD_FEATURE_FILE_ERROR (the file is missing or cannot be
 * held, or its records do not fit in it); QD_INVALID_POINTER (pCount is
 * probed over its own 4 bytes); the guards' status. */
QD_EXPORT QD_STATUS QD_API QD_GetFeatureList(QD_DEVICE_MODEL Model, uint32_t* pIdList, uint32_t* pCount);

/* One feature record of a device model. pInfo NULL: *pSize receives the
 * record's size (0 with QD_FEATURE_NOT_FOUND when the model has no such
 * feature). pInfo given: *pSize is the buffer's size in bytes; the whole
 * record is copied, or QD_INVALID_SIZE when it does not fit (nothing written),
 * or QD_FEATURE_NOT_FOUND. Other failures as QD_GetFeatureList. */
QD_EXPORT QD_STATUS QD_API QD_GetFeatureInfo(QD_DEVICE_MODEL Model, uint32_t ulFeatureId, tFeatureInfo* pInfo,
                                             uint32_t* pSize);

/* ==== Export of the host ================================================== */

/* Run by the host executable, and only there, with its instance handle: makes
 * the process the main process and returns when it closes. Called elsewhere it
 * returns at once and changes nothing. */
QD_EXPORT void QD_API QD_Main(HINSTANCE hInstance);

#undef QD_LAYOUT_SIZE
#undef QD_LAYOUT_OFFSET

#ifdef __cplusplus
}
#endif

#endif /* ZUDADAZ_H */

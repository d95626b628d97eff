// Build settings of the device INI files: the cipher key, the cipher's
// initial chain value and the maker's USB vendor id. They are cache settings
// of the build (QD_INI_KEY, QD_INI_CHAIN_L, QD_INI_CHAIN_R, QD_USB_VENDOR_ID),
// and every reader and writer of INI files takes them from here.
#pragma once

#include <cstddef>
#include <cstdint>

#if !defined(QD_INI_KEY) || !defined(QD_INI_CHAIN_L) || !defined(QD_INI_CHAIN_R) || !defined(QD_USB_VENDOR_ID)
#error                                                                                                       \
    "The device INI settings QD_INI_KEY, QD_INI_CHAIN_L, QD_INI_CHAIN_R and QD_USB_VENDOR_ID must be defined"
#endif

// The key is used without its terminator.
inline constexpr char kIniCipherKeyText[] = QD_INI_KEY;
inline constexpr size_t kIniCipherKeyBytes = sizeof(kIniCipherKeyText) - 1;
static_assert(kIniCipherKeyBytes == 45, "QD_INI_KEY must be 45 bytes");

inline constexpr uint32_t kIniChainInitL = QD_INI_CHAIN_L;
inline constexpr uint32_t kIniChainInitR = QD_INI_CHAIN_R;

static_assert(QD_USB_VENDOR_ID > 0 && QD_USB_VENDOR_ID <= 0xFFFF, "QD_USB_VENDOR_ID must be a 16-bit id");
inline constexpr uint16_t kMakerUsbVendorId = QD_USB_VENDOR_ID;

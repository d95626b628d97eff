# Settings of the device INI files, shared by the library build and the
# native parser build, so that both read and write the same files.
#
# Key of the encrypted device INI files: exactly 45 bytes (a word, a dash and a GUID in text form).
set(QD_INI_KEY "QDDevice-3F7A9C21-5B64-4E8D-A0C7-19E2B6D45F83" CACHE STRING "Device INI cipher key")
# Initial chain value of the device INI cipher, as its two 32-bit halves.
set(QD_INI_CHAIN_L 0x5A1D3C97 CACHE STRING "Device INI cipher chain, left half")
set(QD_INI_CHAIN_R 0xE40B6F28 CACHE STRING "Device INI cipher chain, right half")
# USB vendor id of the maker, given to a device INI model that names a PID but no VID.
set(QD_USB_VENDOR_ID 0xD5A7 CACHE STRING "Maker's USB vendor id")
add_compile_definitions(QD_INI_KEY="${QD_INI_KEY}" QD_INI_CHAIN_L=${QD_INI_CHAIN_L}
    QD_INI_CHAIN_R=${QD_INI_CHAIN_R} QD_USB_VENDOR_ID=${QD_USB_VENDOR_ID})

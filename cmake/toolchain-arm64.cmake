# Debian's cross compiler for 64-bit ARM (crossbuild-essential-arm64), the arm64
# builds of the libraries beside this machine's own (multiarch), and the user
# mode emulator for the programs the build runs itself, such as the framework's
# helper that writes the LV2 bundle's description. The framework stays this
# machine's package: its modules serve every processor and its juceaide must
# run here. scripts/cross.sh installs all of it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Called as it is, without a library prefix: pointed at the cross toolchain's
# own loader, the multiarch libraries it then meets are of another version and
# programs hang.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")

# Debian's JUCE 7.0.5 has faults in its plug-in wrappers that a host feels,
# such as an allocation on the audio thread in every VST3 process call, a
# program change echoed back as parameter edits, and a message thread that
# wakes a thousand times a second; cmake/juce-patches/README.md lists them.
# The modules are built from a copy made at configure time with the patches in
# cmake/juce-patches applied; everything else is the packaged framework. The
# patches are made for that one version: with any other, configuration stops
# and names the faults that would come back, unless
# -DVORLO_ALLOW_UNPATCHED_JUCE=ON asks to build on it as it is.

set(VORLO_JUCE_PATCHED_VERSION 7.0.5)
option(VORLO_ALLOW_UNPATCHED_JUCE "Build on a framework other than JUCE ${VORLO_JUCE_PATCHED_VERSION}, without Vorlo's patches" OFF)

file(GLOB _vorlo_juce_configs
    "/usr/lib/*/cmake/JUCE-${VORLO_JUCE_PATCHED_VERSION}/JUCEConfig.cmake"
    "/usr/lib/cmake/JUCE-${VORLO_JUCE_PATCHED_VERSION}/JUCEConfig.cmake")

if(NOT _vorlo_juce_configs)
    # The patches' table in the README names the fault each one mends.
    file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/juce-patches/README.md" _vorlo_patch_rows REGEX "^\\| `[0-9]+-")
    set(_vorlo_faults "")
    foreach(_row IN LISTS _vorlo_patch_rows)
        string(REGEX REPLACE "^\\| `([^`]*)` \\| ([^|]*) \\|.*" "  - \\2 (\\1)\n" _fault "${_row}")
        string(APPEND _vorlo_faults "${_fault}")
    endforeach()
    if(NOT VORLO_ALLOW_UNPATCHED_JUCE)
        find_package(JUCE CONFIG QUIET)
        if(JUCE_FOUND)
            set(_vorlo_found "JUCE ${JUCE_VERSION} was found")
        else()
            set(_vorlo_found "no JUCE was found")
        endif()
        message(FATAL_ERROR
            "Vorlo's framework patches are made for JUCE ${VORLO_JUCE_PATCHED_VERSION} (Debian's "
            "juce-modules-source) and ${_vorlo_found}. Without them these faults would come back:\n"
            "${_vorlo_faults}"
            "Install JUCE ${VORLO_JUCE_PATCHED_VERSION}, or check each fault on this version and configure "
            "with -DVORLO_ALLOW_UNPATCHED_JUCE=ON to build on it as it is.")
    endif()
    find_package(JUCE CONFIG REQUIRED)
    message(WARNING "Building on JUCE ${JUCE_VERSION} without Vorlo's framework patches; check these faults:\n"
        "${_vorlo_faults}")
    return()
endif()

list(GET _vorlo_juce_configs 0 _vorlo_juce_config)
get_filename_component(_vorlo_juce_cmake_dir "${_vorlo_juce_config}" DIRECTORY)
set(_vorlo_juce_source_modules "/usr/share/juce/modules")
set(_vorlo_juce_copy "${CMAKE_BINARY_DIR}/juce-patched")
set(_vorlo_juce_modules_dir "${_vorlo_juce_copy}/modules")

file(GLOB _vorlo_juce_patches CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/juce-patches/*.patch")
list(SORT _vorlo_juce_patches)

# The copy is remade whenever a patch changes.
set(_vorlo_patch_digest "")
foreach(_patch IN LISTS _vorlo_juce_patches)
    file(SHA256 "${_patch}" _hash)
    string(APPEND _vorlo_patch_digest "${_hash}")
endforeach()
set(_vorlo_stamp_file "${_vorlo_juce_copy}/patches.stamp")
set(_vorlo_stamp "")
if(EXISTS "${_vorlo_stamp_file}")
    file(READ "${_vorlo_stamp_file}" _vorlo_stamp)
endif()

if(NOT _vorlo_stamp STREQUAL _vorlo_patch_digest OR NOT EXISTS "${_vorlo_juce_modules_dir}")
    message(STATUS "Copying the JUCE modules and applying Vorlo's framework patches")
    file(REMOVE_RECURSE "${_vorlo_juce_copy}")
    file(MAKE_DIRECTORY "${_vorlo_juce_copy}")
    file(COPY "${_vorlo_juce_source_modules}/" DESTINATION "${_vorlo_juce_modules_dir}")
    foreach(_patch IN LISTS _vorlo_juce_patches)
        execute_process(
            COMMAND patch --forward --batch -p1 -d "${_vorlo_juce_modules_dir}" -i "${_patch}"
            RESULT_VARIABLE _result
            OUTPUT_VARIABLE _output
            ERROR_VARIABLE _output)
        if(NOT _result EQUAL 0)
            file(REMOVE_RECURSE "${_vorlo_juce_copy}")
            message(FATAL_ERROR "JUCE patch ${_patch} does not apply:\n${_output}")
        endif()
    endforeach()
    file(WRITE "${_vorlo_stamp_file}" "${_vorlo_patch_digest}")
endif()

# The package's own JUCEConfig.cmake (its module list, its juceaide, its LV2
# helper), with the modules taken from the patched copy instead.
file(READ "${_vorlo_juce_config}" _vorlo_config_text)
string(REPLACE "\"${_vorlo_juce_source_modules}" "\"${_vorlo_juce_modules_dir}" _vorlo_patched_config "${_vorlo_config_text}")
string(REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${_vorlo_juce_cmake_dir}" _vorlo_patched_config "${_vorlo_patched_config}")
if(_vorlo_patched_config STREQUAL _vorlo_config_text OR _vorlo_patched_config MATCHES "${_vorlo_juce_source_modules}")
    message(FATAL_ERROR "${_vorlo_juce_config} no longer names the modules as Vorlo expects; "
        "cmake/PatchedJUCE.cmake cannot point it at the patched copy")
endif()
file(WRITE "${_vorlo_juce_copy}/cmake/JUCEConfig.cmake" "${_vorlo_patched_config}")
configure_file("${_vorlo_juce_cmake_dir}/JUCEConfigVersion.cmake" "${_vorlo_juce_copy}/cmake/JUCEConfigVersion.cmake" COPYONLY)
find_package(JUCE ${VORLO_JUCE_PATCHED_VERSION} EXACT CONFIG REQUIRED PATHS "${_vorlo_juce_copy}/cmake" NO_DEFAULT_PATH)

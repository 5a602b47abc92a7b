# Debian's JUCE 7.0.5 has faults in its plug-in wrappers that a host feels,
# such as an allocation on the audio thread in every VST3 process call, a
# program change echoed back as parameter edits, and a message thread that
# wakes a thousand times a second; cmake/juce-patches/README.md lists them.
# The modules are built from a copy made at configure time with the patches in
# cmake/juce-patches applied; everything else is the packaged framework. Any
# other framework version is used as it is (later releases mend the first fault
# themselves; the patches would not apply).

set(VORLO_JUCE_PATCHED_VERSION 7.0.5)

file(GLOB _vorlo_juce_configs
    "/usr/lib/*/cmake/JUCE-${VORLO_JUCE_PATCHED_VERSION}/JUCEConfig.cmake"
    "/usr/lib/cmake/JUCE-${VORLO_JUCE_PATCHED_VERSION}/JUCEConfig.cmake")

if(NOT _vorlo_juce_configs)
    find_package(JUCE CONFIG REQUIRED)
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

# What the package's own JUCEConfig.cmake does, pointed at the patched copy.
include("${_vorlo_juce_cmake_dir}/LV2_HELPER.cmake")
if(NOT TARGET juce::juceaide)
    get_filename_component(_vorlo_juceaide "${_vorlo_juce_cmake_dir}/../../juce/juceaide" ABSOLUTE)
    add_executable(juce::juceaide IMPORTED)
    set_target_properties(juce::juceaide PROPERTIES IMPORTED_LOCATION "${_vorlo_juceaide}")
endif()

set(JUCE_MODULES_DIR "${_vorlo_juce_modules_dir}" CACHE INTERNAL "The path to JUCE modules")
include("${_vorlo_juce_cmake_dir}/JUCEModuleSupport.cmake")
include("${_vorlo_juce_cmake_dir}/JUCEUtils.cmake")

file(GLOB _vorlo_juce_module_dirs LIST_DIRECTORIES true "${_vorlo_juce_modules_dir}/juce_*")
foreach(_module_dir IN LISTS _vorlo_juce_module_dirs)
    if(IS_DIRECTORY "${_module_dir}")
        juce_add_module("${_module_dir}" ALIAS_NAMESPACE juce)
    endif()
endforeach()

set(JUCE_FOUND TRUE)
set(JUCE_VERSION ${VORLO_JUCE_PATCHED_VERSION})

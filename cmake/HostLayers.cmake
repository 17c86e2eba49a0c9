# The host's folders stand in layers, bottom to top. A file includes headers of its own folder and
# of the layers below it, and a library links only libraries below it; the configure fails
# otherwise, so the layers cannot be crossed by accident. The README's "How the code is laid out"
# tells the same order in words.
set(POS_HOST_LAYERS base keystore hal db lib platform)
# Folders of one level do not know each other; db sits above keystore, whose key opens it.
set(POS_HOST_LEVEL_base 0)
set(POS_HOST_LEVEL_keystore 1)
set(POS_HOST_LEVEL_hal 1)
set(POS_HOST_LEVEL_db 2)
set(POS_HOST_LEVEL_lib 3)
set(POS_HOST_LEVEL_platform 4)

function(pos_check_host_includes)
  set(faults "")
  foreach(layer IN LISTS POS_HOST_LAYERS)
    file(GLOB_RECURSE sources "${CMAKE_SOURCE_DIR}/src/${layer}/*.h" "${CMAKE_SOURCE_DIR}/src/${layer}/*.cpp")
    foreach(source IN LISTS sources)
      file(STRINGS "${source}" includes REGEX "^#include \"")
      foreach(line IN LISTS includes)
        if(line MATCHES "^#include \"(\\.\\./)*([a-z_]+)/")
          set(target_layer "${CMAKE_MATCH_2}")
          if(DEFINED POS_HOST_LEVEL_${target_layer} AND NOT target_layer STREQUAL layer
             AND NOT POS_HOST_LEVEL_${target_layer} LESS POS_HOST_LEVEL_${layer})
            file(RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${source}")
            string(APPEND faults "\n  ${shown}: ${line} (${layer} may not include ${target_layer})")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "host layers crossed upward:${faults}")
  endif()
endfunction()

# Fails when a pos_ library reaches itself through what it links.
function(pos_check_no_link_cycle target path)
  get_target_property(links ${target} LINK_LIBRARIES)
  foreach(link IN LISTS links)
    if(TARGET "${link}" AND link MATCHES "^pos_")
      if(link IN_LIST path)
        string(REPLACE ";" " -> " shown "${path};${link}")
        message(FATAL_ERROR "host libraries link in a cycle: ${shown}")
      endif()
      pos_check_no_link_cycle(${link} "${path};${link}")
    endif()
  endforeach()
endfunction()

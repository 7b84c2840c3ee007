# Checks that each library of src/ defines its names in the namespace of its folder (the node's
# parts in `node`), as docs/architecture.md says: every global symbol a library defines, read
# with nm, names that namespace or one inside it (its vtables, type information and guards too).
# The linker's own symbols and the names that a library's generated sources define (ALLOWED, one
# a library, separated by commas) are left alone. Inline and template code is not judged: nm
# lists it as weak, in every library that uses it.
#
#   cmake -DNM=<nm> -DLIBRARIES="<file>=<namespace>[=<allowed,...>]|..." -P namespaces.cmake

cmake_minimum_required(VERSION 3.25)

set(linker_symbols __bss_start _edata _end _init _fini)
set(prefixes "" "vtable for " "VTT for " "typeinfo for " "typeinfo name for "
             "guard variable for " "construction vtable for ")

set(failures "")
string(REPLACE "|" ";" libraries "${LIBRARIES}")
foreach(entry IN LISTS libraries)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 namespace)
  set(allowed "")
  list(LENGTH parts count)
  if(count GREATER 2)
    list(GET parts 2 allowed)
    string(REPLACE "," ";" allowed "${allowed}")
  endif()
  set(dynamic "")
  if(file MATCHES "\\.so$")
    set(dynamic -D)
  endif()
  execute_process(COMMAND ${NM} -C ${dynamic} --defined-only ${file}
    OUTPUT_VARIABLE listing RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "nm ${file}: ${error}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # "ADDRESS TYPE NAME": upper-case T, D, B and R are the strong global definitions.
    if(NOT line MATCHES "^[0-9a-f]+ [TDBR] (.+)$")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    if(name IN_LIST linker_symbols OR name IN_LIST allowed)
      continue()
    endif()
    set(inside FALSE)
    foreach(prefix IN LISTS prefixes)
      string(FIND "${name}" "${prefix}${namespace}::" at)
      if(at EQUAL 0)
        set(inside TRUE)
        break()
      endif()
    endforeach()
    if(NOT inside)
      string(APPEND failures "\n  ${file}: ${name} (not in ${namespace}::)")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "names outside their folder's namespace:${failures}")
endif()

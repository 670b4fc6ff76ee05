# The floors' include rule (run by the build): a file of src/<floor>/ may
# include headers of its own floor and the floors below it, never above;
# only the platform floor includes SDL, curl or the desktop's headers, only
# the session floor includes ENet, and only those two include the operating
# system's headers; the pure floors (formats, the file formats under every
# floor; model; and sim above it) include the
# standard library and the headers of the pure floors at or below them,
# nothing else.
#   cmake -DSRC=<src dir> -DFLOORS=platform,session,model,... -P check-floors.cmake
#
# Every include is resolved as the compiler would find it, whatever its
# spelling: "Scene.h" and "../net/NetPart.h" beside the including file,
# "platform/Types.h" and <platform/Types.h> from the source root; a header
# found in neither place is a library's ("SDL.h", "enet/enet.h" quoted are
# SDL's and ENet's; <net/if.h> is the system's), but a quoted one that
# names a floor's folder is that floor's. A project header's floor is the
# folder it lies in.
set(os_headers "sys/|unistd\\.h$|fcntl\\.h$|netinet/|net/|arpa/|netdb\\.h$|ifaddrs\\.h$|poll\\.h$|pthread\\.h$|dirent\\.h$|signal\\.h$|dlfcn\\.h$|linux/|sched\\.h$|time\\.h$|termios\\.h$")
set(desktop_headers "SDL|curl/|fontconfig/|X11/|sqlite3\\.h$|libpq|microhttpd\\.h$|modplug|ft2build\\.h$|freetype/|GL/|EGL/")
set(session_headers "enet/")
# What the pure floors may include of the outside world: the C++ standard
# library's headers (a name without a folder or an extension) and the C
# library's that C++ offers as <cname> too.
set(std_headers "[a-z_]+")
set(c_headers "assert|ctype|errno|fenv|float|inttypes|limits|locale|math|setjmp|stdarg|stddef|stdint|stdio|stdlib|string|uchar|wchar|wctype")
set(pure_floors formats model sim)

string(REPLACE "," ";" FLOORS "${FLOORS}")
get_filename_component(SRC "${SRC}" ABSOLUTE)
set(errors "")

# The floor of a project path relative to SRC ("" when outside every floor).
function(floor_of rel out)
  set(floor "")
  if(rel MATCHES "^([^/]+)/")
    set(first ${CMAKE_MATCH_1})
    list(FIND FLOORS "${first}" at)
    if(at GREATER -1)
      set(floor ${first})
    endif()
  endif()
  set(${out} "${floor}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files LIST_DIRECTORIES false ${SRC}/*.h ${SRC}/*.hpp ${SRC}/*.cpp ${SRC}/*.cc)
list(SORT files)
foreach(file ${files})
  file(RELATIVE_PATH rel ${SRC} ${file})
  floor_of("${rel}" floor)
  if(floor STREQUAL "")
    continue()  # the program's entry and the like live beside the floors' folders
  endif()
  list(FIND FLOORS ${floor} rank)
  list(FIND pure_floors ${floor} pure_rank)
  get_filename_component(dir ${file} DIRECTORY)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(NOT line MATCHES "#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
      string(APPEND errors "  ${rel}: ${line} (an include the check cannot read)\n")
      continue()
    endif()
    set(quoted ${CMAKE_MATCH_1})
    set(header ${CMAKE_MATCH_2})
    # Where the compiler finds it: beside the file (quoted only), then the
    # source root; else it is a library's header.
    set(found "")
    if(quoted STREQUAL "\"" AND (header MATCHES "^\\.\\.?/" OR EXISTS ${dir}/${header}))
      # A relative path is the project's, there or not.
      get_filename_component(found ${dir}/${header} ABSOLUTE)
    elseif(EXISTS ${SRC}/${header})
      get_filename_component(found ${SRC}/${header} ABSOLUTE)
    elseif(quoted STREQUAL "\"" AND header MATCHES "^([^/]+)/")
      list(FIND FLOORS "${CMAKE_MATCH_1}" at)
      if(at GREATER -1)
        set(found ${SRC}/${header})  # a floor's header that is not there (yet)
      endif()
    endif()
    if(found)
      file(RELATIVE_PATH target_rel ${SRC} ${found})
      floor_of("${target_rel}" target)
      if(target STREQUAL "")
        string(APPEND errors "  ${rel}: ${line} (outside the floors of src/)\n")
        continue()
      endif()
      list(FIND FLOORS ${target} target_rank)
      list(FIND pure_floors ${target} target_pure)
      if(target_rank GREATER rank)
        string(APPEND errors "  ${rel}: ${line} (floor ${target} is above ${floor})\n")
      elseif(pure_rank GREATER -1 AND (target_pure EQUAL -1 OR target_pure GREATER pure_rank))
        math(EXPR upto "${pure_rank} + 1")
        list(SUBLIST pure_floors 0 ${upto} allowed)
        string(REPLACE ";" ", " allowed "${allowed}")
        string(APPEND errors "  ${rel}: ${line} (the ${floor} floor includes only the standard library and ${allowed})\n")
      endif()
      continue()
    endif()
    # A library's header.
    if(NOT floor STREQUAL "platform" AND header MATCHES "^(${desktop_headers})")
      string(APPEND errors "  ${rel}: ${line} (only the platform floor includes this)\n")
    elseif(NOT floor STREQUAL "session" AND header MATCHES "^(${session_headers})")
      string(APPEND errors "  ${rel}: ${line} (only the session floor includes this)\n")
    elseif(NOT floor MATCHES "^(platform|session)$" AND header MATCHES "^(${os_headers})")
      string(APPEND errors "  ${rel}: ${line} (only the platform and session floors include this)\n")
    elseif(pure_rank GREATER -1 AND NOT quoted STREQUAL "<")
      string(APPEND errors "  ${rel}: ${line} (the ${floor} floor uses the standard library only)\n")
    elseif(pure_rank GREATER -1 AND NOT header MATCHES "^(${std_headers}|(${c_headers})\\.h)$")
      string(APPEND errors "  ${rel}: ${line} (the ${floor} floor uses the standard library only)\n")
    endif()
  endforeach()
endforeach()
if(errors)
  message(FATAL_ERROR "Includes that break the floors (docs/architecture.md):\n${errors}")
endif()

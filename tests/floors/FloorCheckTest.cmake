# The floors' include check (tools/check-floors.cmake) on two small source
# trees: good/ holds every kind of include the floors allow and must pass;
# in bad/ each file but the headers they name holds one include that breaks
# the floors, and the check must name that file with the reason, once, and
# no other.
#   cmake -DCHECK=tools/check-floors.cmake -DFIXTURE=tests/floors -P FloorCheckTest.cmake
set(floors formats,platform,session,model,sim,game,ui,net,online,audio,shell)

execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${FIXTURE}/good/src -DFLOORS=${floors} -P ${CHECK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The allowed includes were refused:\n${out}")
endif()

# file | what the check says of its include
set(cases
    "game/UpRelative.h|floor net is above game"
    "game/UpRooted.cpp|floor ui is above game"
    "game/UpAngled.h|floor shell is above game"
    "game/UpMissing.h|floor net is above game"
    "game/QuotedSdl.cpp|only the platform floor includes this"
    "game/Socket.cpp|only the platform and session floors include this"
    "game/OutsideSrc.h|outside the floors of src/"
    "net/QuotedEnet.cpp|only the session floor includes this"
    "platform/SpacedUp.h|floor session is above platform"
    "model/ModelPlatform.h|the model floor includes only the standard library and formats, model"
    "model/ModelRelative.h|the model floor includes only the standard library and formats, model"
    "model/ModelSim.h|floor sim is above model"
    "model/ModelGtest.h|the model floor uses the standard library only"
    "model/ModelQuotedLib.h|the model floor uses the standard library only"
    "sim/SimGame.h|floor game is above sim"
    "sim/SimBoost.h|the sim floor uses the standard library only"
    "sim/SimSdl.cpp|only the platform floor includes this"
    "sim/SimPlatform.h|the sim floor includes only the standard library and formats, model, sim"
    "formats/FormatModel.h|floor model is above formats")

execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${FIXTURE}/bad/src -DFLOORS=${floors} -P ${CHECK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "The includes that break the floors passed the check")
endif()
# CMake indents the message's lines as it likes: one line per include, "file: include (reason)".
string(REGEX MATCHALL "[a-z]+/[A-Za-z]+\\.(h|cpp): [^\n]*" reported "${out}")
set(failures "")
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 reason)
  set(times 0)
  foreach(line ${reported})
    string(FIND "${line}" "${file}: " at)
    if(at EQUAL 0)
      math(EXPR times "${times} + 1")
      string(FIND "${line}" "(${reason})" said)
      if(said EQUAL -1)
        string(APPEND failures "  ${file}: expected (${reason}), got ${line}\n")
      endif()
    endif()
  endforeach()
  if(NOT times EQUAL 1)
    string(APPEND failures "  ${file}: reported ${times} times, expected once\n")
  endif()
endforeach()
list(LENGTH cases expected)
list(LENGTH reported got)
if(NOT got EQUAL expected)
  string(APPEND failures "  ${got} includes reported, expected ${expected}:\n${out}\n")
endif()
if(failures)
  message(FATAL_ERROR "The floor check on the bad includes:\n${failures}")
endif()

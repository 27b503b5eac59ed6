# Configures the project with one bad build-time setting at a time and expects
# the configure step to stop with an error that names the setting and says
# what is wrong. Also checks the defaults that depend on another setting.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DTOOLCHAIN_FILE=... -P settings_rejected.cmake
cmake_minimum_required(VERSION 3.25)

set(defaults
    LAUNCHER_SUBSYSTEM "windows"
    LAUNCHER_BUSY_CURSOR "launcher"
    LAUNCHER_NAME "Kelvareth"
    LAUNCHER_INTERPRETER "python\\pythonw.exe"
    LAUNCHER_MESSAGE "python\\pythonw.exe was not found next to this file. Extract the whole package."
    LAUNCHER_CAPTION "Kelvareth: The Tessaly Collection"
    LAUNCHER_ICON "${SOURCE_DIR}/res/kelvareth.ico"
    LAUNCHER_ERROR_REPORT "brief"
    LAUNCHER_FAILURE_MESSAGE "The application stopped with an error."
    LAUNCHER_STARTUP_INFO "none"
    LAUNCHER_VERSION_INFO "OFF"
    LAUNCHER_VERSION "1.0.0")
# Empty by default; given empty on each run, after the others.
set(empty_defaults LAUNCHER_SCRIPT LAUNCHER_CHILD_LIFETIME LAUNCHER_WORKING_DIRECTORY LAUNCHER_INTERPRETER_OPTIONS
    LAUNCHER_MODULE LAUNCHER_EXECUTION_LEVEL LAUNCHER_APP_ID LAUNCHER_PRODUCT LAUNCHER_DESCRIPTION LAUNCHER_COMPANY
    LAUNCHER_COPYRIGHT LAUNCHER_MANIFEST LAUNCHER_SPLASH LAUNCHER_SPLASH_SECONDS)

# Every setting is given on each run, so that no bad value stays in the cache
# from the case before; the build tree is configured once. Any more
# arguments are settings given besides, as -DNAME=VALUE, after the defaults.
function(configure variable value)
    set(args)
    set(rest ${defaults})
    while(rest)
        list(POP_FRONT rest name default)
        if(NOT name STREQUAL variable)
            list(APPEND args "-D${name}:STRING=${default}")
        endif()
    endwhile()
    foreach(name IN LISTS empty_defaults)
        if(NOT name STREQUAL variable)
            list(APPEND args "-D${name}:STRING=")
        endif()
    endforeach()
    # The value under test comes last, unlisted: a trailing backslash in a
    # list element would escape the separator after it.
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} --preset default -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} ${args}
                            ${ARGN} "-D${variable}:STRING=${value}"
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
    set(result ${result} PARENT_SCOPE)
    set(errors "${errors}" PARENT_SCOPE)
endfunction()

# CMake wraps its error text at blanks, wherever the value (a path, say) makes
# a line end: words are compared with every run of white space as one blank.
function(flatten out text)
    string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# VARIABLE VALUE WHY [SETTING...]: the settings given besides, as in configure.
function(expect_rejected variable value why)
    configure(${variable} "${value}" ${ARGN})
    flatten(flat "${errors}")
    flatten(why "${why}")
    string(FIND "${flat}" "${variable}" named)
    string(FIND "${flat}" "${why}" said)
    if(result EQUAL 0)
        message(SEND_ERROR "${variable} = \"${value}\" was accepted")
    elseif(named EQUAL -1 OR said EQUAL -1)
        message(SEND_ERROR "${variable} = \"${value}\": expected an error naming ${variable} and saying \"${why}\", got:\n${errors}")
    endif()
endfunction()

# VARIABLE VALUE [SETTING...]: the settings given besides, as in configure.
function(expect_accepted variable value)
    configure(${variable} "${value}" ${ARGN})
    if(NOT result EQUAL 0)
        message(SEND_ERROR "${variable} = \"${value}\" was rejected:\n${errors}")
    endif()
endfunction()

string(ASCII 7 bell)
string(ASCII 9 tab)
# With the default interpreter's 18 characters, 32239 together: the most that
# leaves room for a package directory; in names of 200 characters, as a name
# on Windows has at most 255.
string(REPEAT "x" 200 name_200)
string(REPEAT "${name_200}\\" 160 longest)
string(REPEAT "x" 61 rest_61)
string(APPEND longest "${rest_61}")

file(REMOVE_RECURSE ${WORK_DIR})

# A busy cursor to hand over exists only for a windowed launcher.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/console --preset default
                        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DLAUNCHER_SUBSYSTEM=console -DLAUNCHER_BUSY_CURSOR=child
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
flatten(flat "${errors}")
string(FIND "${flat}" "LAUNCHER_BUSY_CURSOR = \"child\": a console launcher has no busy cursor" said)
if(result EQUAL 0 OR said EQUAL -1)
    message(SEND_ERROR "a console launcher with LAUNCHER_BUSY_CURSOR = child was not refused as such:\n${errors}")
endif()

# Without LAUNCHER_INTERPRETER, a console launcher starts the interpreter that
# has a console, and the message names whichever interpreter is started;
# without LAUNCHER_CHILD_LIFETIME, a console launcher's child is tied: on every
# configure of the same tree, while none is given a value of its own.
# `sets`: the settings given on one configure; `expected_*`: the interpreter's
# path and the message as settings.h holds them, and the lifetime whose
# headers the build uses; and whether the child inherits the launcher's
# working directory, which follows the subsystem too.
function(expect_followed sets expected_interpreter expected_message expected_lifetime expected_inherits)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/follow --preset default
                            -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} ${sets}
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
    file(READ ${WORK_DIR}/follow/generated/settings.h header)
    file(READ ${WORK_DIR}/follow/build.ninja rules)
    string(FIND "${header}" "#define PYTHON_FORMAT L\"%ls\\\\${expected_interpreter}\"" interpreter_at)
    string(FIND "${header}" "#define MESSAGE L\"${expected_message}\"" message_at)
    string(FIND "${rules}" "src/child_lifetime/${expected_lifetime}" lifetime_at)
    string(FIND "${header}" "#define INHERITS_DIRECTORY ${expected_inherits}" inherits_at)
    if(NOT result EQUAL 0 OR interpreter_at EQUAL -1 OR message_at EQUAL -1 OR lifetime_at EQUAL -1
       OR inherits_at EQUAL -1)
        message(SEND_ERROR "after configuring with ${sets}: expected ${expected_interpreter},\n"
                           "${expected_message}, a ${expected_lifetime} child, inheriting the directory "
                           "${expected_inherits}; got\n${header}\n${errors}")
    endif()
endfunction()
file(REMOVE_RECURSE ${WORK_DIR}/follow)
set(not_found "was not found next to this file. Extract the whole package.")
expect_followed("-DLAUNCHER_SUBSYSTEM=windows" "python\\\\pythonw.exe" "python\\\\pythonw.exe ${not_found}" independent false)
expect_followed("-DLAUNCHER_SUBSYSTEM=console" "python\\\\python.exe" "python\\\\python.exe ${not_found}" tied true)
expect_followed("-DLAUNCHER_INTERPRETER=rt\\interp.exe" "rt\\\\interp.exe" "rt\\\\interp.exe ${not_found}" tied true)
expect_followed("-DLAUNCHER_INTERPRETER=" "python\\\\python.exe" "python\\\\python.exe ${not_found}" tied true)
expect_followed("-DLAUNCHER_MESSAGE=Missing." "python\\\\python.exe" "Missing." tied true)
expect_followed("-DLAUNCHER_SUBSYSTEM=windows" "python\\\\pythonw.exe" "Missing." independent false)
# A value given equal to a default is the user's too: never replaced.
expect_followed("-DLAUNCHER_INTERPRETER=python\\pythonw.exe;-DLAUNCHER_CHILD_LIFETIME=independent;-DLAUNCHER_WORKING_DIRECTORY=package"
                "python\\\\pythonw.exe" "Missing." independent false)
expect_followed("-DLAUNCHER_SUBSYSTEM=console" "python\\\\pythonw.exe" "Missing." independent false)
expect_followed("-DLAUNCHER_CHILD_LIFETIME=;-DLAUNCHER_INTERPRETER=;-DLAUNCHER_MESSAGE=;-DLAUNCHER_WORKING_DIRECTORY="
                "python\\\\python.exe" "python\\\\python.exe ${not_found}" tied true)
# Without LAUNCHER_SCRIPT, a module takes the script's place, and the script
# comes back when the module goes.
function(expect_line sets expected_format)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/follow --preset default
                            -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} ${sets}
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
    file(READ ${WORK_DIR}/follow/generated/settings.h header)
    string(FIND "${header}" "#define LINE_FORMAT L\"${expected_format}\"\n" format_at)
    if(NOT result EQUAL 0 OR format_at EQUAL -1)
        message(SEND_ERROR "after configuring with ${sets}: expected the format ${expected_format}; got\n${header}\n${errors}")
    endif()
endfunction()
expect_line("-DLAUNCHER_MODULE=orrin_maps" "\\\"%ls\\\" -m orrin_maps %ls")
expect_line("-DLAUNCHER_INTERPRETER_OPTIONS=-I -X \"a=100%\"" "\\\"%ls\\\" -I -X \\\"a=100%%\\\" -m orrin_maps %ls")
expect_line("-DLAUNCHER_MODULE=" "\\\"%ls\\\" -I -X \\\"a=100%%\\\" \\\"%ls\\\\launcher\\\\kelvareth_launcher.pyw\\\" %ls")
expect_line("-DLAUNCHER_INTERPRETER_OPTIONS=" "\\\"%ls\\\" \\\"%ls\\\\launcher\\\\kelvareth_launcher.pyw\\\" %ls")
file(REMOVE_RECURSE ${WORK_DIR}/follow)

file(REMOVE_RECURSE ${WORK_DIR})
expect_accepted(LAUNCHER_SCRIPT "${longest}")

foreach(variable LAUNCHER_NAME LAUNCHER_CAPTION)
    expect_rejected(${variable} "" "must not be empty")
endforeach()

expect_rejected(LAUNCHER_INTERPRETER "C:\\Python\\pythonw.exe" "must not name a drive")
expect_rejected(LAUNCHER_INTERPRETER "python\\pythonw.exe:stream" "hold a colon")
expect_rejected(LAUNCHER_INTERPRETER "\\python\\pythonw.exe" "must be relative")
expect_rejected(LAUNCHER_INTERPRETER "\\\\server\\share\\pythonw.exe" "must be relative")
expect_rejected(LAUNCHER_SCRIPT "launcher/start.pyw" "forward slashes")
expect_rejected(LAUNCHER_SCRIPT "launcher\\\"start\".pyw" "double quotes")
expect_rejected(LAUNCHER_SCRIPT "launcher\\start${tab}.pyw" "control characters")
expect_rejected(LAUNCHER_SCRIPT "${longest}x" "leave room")
expect_rejected(LAUNCHER_MESSAGE "Ring${bell}" "control characters")
expect_rejected(LAUNCHER_CAPTION "Tab${tab}stop" "control characters")
expect_rejected(LAUNCHER_NAME "bin\\Kelvareth" "must be a file name")
expect_rejected(LAUNCHER_NAME "Kelvareth." "must not end in a dot")
foreach(name "nul" "nul .x" "CONIN$" "Lpt3.exe" "COM¹" "lpt³.txt")
    expect_rejected(LAUNCHER_NAME "${name}" "reserved device name")
endforeach()
# The ARM64 archive's temporary copy, "<name>-1.0.0-arm64.zip.tmpXXXXX", in
# at most 255 bytes: a name of 230 bytes is built and archived by
# archive_names.sh; 231, or 116 two-byte characters, are refused.
string(REPEAT "n" 230 name_230)
string(REPEAT "é" 115 name_230_bytes)
string(REPEAT "é" 116 name_232_bytes)
expect_accepted(LAUNCHER_NAME "${name_230}")
expect_accepted(LAUNCHER_NAME "${name_230_bytes}")
expect_rejected(LAUNCHER_NAME "${name_230}n" "at most 230")
expect_rejected(LAUNCHER_NAME "${name_232_bytes}" "at most 230")
expect_rejected(LAUNCHER_INTERPRETER "python\\" "must name a file")
expect_rejected(LAUNCHER_INTERPRETER "python\\." "must name a file")
expect_rejected(LAUNCHER_SCRIPT "launcher\\.." "must name a file")
expect_rejected(LAUNCHER_SCRIPT "." "must name a file")
expect_rejected(LAUNCHER_SCRIPT ".." "must name a file")
expect_accepted(LAUNCHER_SCRIPT "launcher\\..pyw")
# Paths Windows can never open.
foreach(character "<" ">" "|" "?" "*")
    expect_rejected(LAUNCHER_INTERPRETER "python\\py${character}.exe" "must not hold < > | ? or *")
endforeach()
# A "[" or ";" in a path is no list: the components between are checked too.
foreach(path "python\\CON" "con\\pythonw.exe" "python\\nul.exe" "python\\Com1 .txt" "LPT9\\x" "python\\aux"
             "python\\CONOUT$" "py[3\\CON\\x]\\python.exe" "py;3\\prn\\x;\\python.exe" "LPT²\\x.exe")
    expect_rejected(LAUNCHER_SCRIPT "${path}" "reserved name")
endforeach()
foreach(path "python\\..." "python.\\pythonw.exe" "python \\pythonw.exe" "a\\b." "py[t\\x.\\y]\\p.exe")
    expect_rejected(LAUNCHER_INTERPRETER "${path}" "ends in a dot or a blank")
endforeach()
foreach(path "..\\runtime\\pythonw.exe" "python\\.\\pythonw.exe" "CONSOLE\\COM0.exe" "python\\nul_x.exe"
             "py;thon\\CON;.exe" "python\\.pythonw")
    expect_accepted(LAUNCHER_INTERPRETER "${path}")
endforeach()
expect_rejected(LAUNCHER_SUBSYSTEM "gui" "must be windows or console")
expect_rejected(LAUNCHER_SUBSYSTEM "Console" "must be windows or console")
expect_rejected(LAUNCHER_BUSY_CURSOR "none" "must be launcher or child")
expect_rejected(LAUNCHER_ERROR_REPORT "verbose" "must be brief or full")
expect_rejected(LAUNCHER_STARTUP_INFO "all" "must be none or forward")
expect_rejected(LAUNCHER_CHILD_LIFETIME "detached" "must be independent or tied")
expect_rejected(LAUNCHER_CHILD_LIFETIME "Tied" "must be independent or tied")
expect_rejected(LAUNCHER_VERSION_INFO "maybe" "must be ON or OFF")
expect_rejected(LAUNCHER_FAILURE_MESSAGE "" "must not be empty")
expect_rejected(LAUNCHER_FAILURE_MESSAGE "Ring${bell}" "control characters")
# A text the launcher shows has at most 32767 UTF-16 units, the room a stub
# gives it: 16383 characters beyond the BMP (32766 units) and one more fit,
# and two more do not.
string(REPEAT "x" 32767 text_32767)
string(REPEAT "𝄞" 16383 pairs_32766)
foreach(variable LAUNCHER_MESSAGE LAUNCHER_FAILURE_MESSAGE)
    expect_accepted(${variable} "${text_32767}")
    expect_rejected(${variable} "${text_32767}x" "is 32768 characters long: at most 32767")
endforeach()
expect_accepted(LAUNCHER_CAPTION "${pairs_32766}x")
expect_rejected(LAUNCHER_CAPTION "${pairs_32766}xx" "is 32768 characters long: at most 32767")
# A value that ends as the closing of the text handed back would: kept.
expect_accepted(LAUNCHER_NAME "Maps [v2]=")
expect_accepted(LAUNCHER_MESSAGE "Missing [python]=")

# An AppUserModelID counts UTF-16 units, as Windows does: 128 CJK characters
# (384 bytes) fit, 65 characters beyond the BMP (130 units) do not.
string(REPEAT "x" 128 id_128)
string(REPEAT "日" 128 id_128_cjk)
string(REPEAT "𝄞" 65 id_130_units)
expect_accepted(LAUNCHER_APP_ID "${id_128}")
expect_accepted(LAUNCHER_APP_ID "${id_128_cjk}")
expect_rejected(LAUNCHER_APP_ID "${id_128}x" "at most 128")
expect_rejected(LAUNCHER_APP_ID "${id_130_units}" "at most 128")
expect_rejected(LAUNCHER_APP_ID "Tessaly Kelvareth" "must not hold blanks, quotes or control characters")
expect_rejected(LAUNCHER_APP_ID "Tessaly.\"K\"" "must not hold blanks, quotes or control characters")
expect_rejected(LAUNCHER_APP_ID "Tessaly.K'" "must not hold blanks, quotes or control characters")
expect_rejected(LAUNCHER_APP_ID "Tessaly.${tab}K" "must not hold blanks, quotes or control characters")

string(REPEAT "y" 256 text_256)
expect_accepted(LAUNCHER_PRODUCT "${text_256}")
foreach(variable LAUNCHER_PRODUCT LAUNCHER_DESCRIPTION LAUNCHER_COMPANY LAUNCHER_COPYRIGHT)
    expect_rejected(${variable} "${text_256}y" "at most 256")
    expect_rejected(${variable} "Tab${tab}stop" "control characters")
endforeach()
foreach(version "1" "1.2" "1.2.3" "65535.0.65535.1")
    expect_accepted(LAUNCHER_VERSION "${version}")
endforeach()
foreach(version "1.2.3.4.5" "1.x" "v1" "1..2" "1.2." "-1")
    expect_rejected(LAUNCHER_VERSION "${version}" "must be one to four numbers")
endforeach()
expect_rejected(LAUNCHER_VERSION "1.65536" "at most 65535")
expect_rejected(LAUNCHER_VERSION "100000" "at most 65535")
# A resource compiler reads a leading zero as octal, or refuses it.
foreach(version "0" "0.0" "2.0.10" "10.100.0")
    expect_accepted(LAUNCHER_VERSION "${version}")
endforeach()
foreach(version "2.010" "09" "1.00" "0000001" "1.2.3.07")
    expect_rejected(LAUNCHER_VERSION "${version}" "leading zero")
endforeach()

string(REPEAT "n" 255 name_255)
expect_accepted(LAUNCHER_SCRIPT "app\\${name_255}")
expect_rejected(LAUNCHER_SCRIPT "app\\${name_255}n" "must not have a component of more than 255 characters")
expect_rejected(LAUNCHER_WORKING_DIRECTORY "caller" "must be package or inherit")
expect_rejected(LAUNCHER_WORKING_DIRECTORY "Package" "must be package or inherit")

# Options, with the default interpreter (18 characters), the default script
# (31) and a blank: 32189 characters fill the room; "-m " and a module of
# 32218 take the script's place.
string(REPEAT "x" 32187 options_rest)
string(REPEAT "m" 32218 module_longest)
expect_accepted(LAUNCHER_INTERPRETER_OPTIONS "-X${options_rest}")
expect_rejected(LAUNCHER_INTERPRETER_OPTIONS "-X${options_rest}x" "leave room")
expect_accepted(LAUNCHER_INTERPRETER_OPTIONS "-I -X \"a b\" -c \"\"")
expect_rejected(LAUNCHER_INTERPRETER_OPTIONS "-X${tab}utf8" "control characters")
expect_rejected(LAUNCHER_INTERPRETER_OPTIONS " -I" "must not begin or end with a blank")
# (A trailing blank never reaches the rules from a -D: CMake drops it.)
expect_rejected(LAUNCHER_INTERPRETER_OPTIONS "-X \"a" "must close every double quote it opens")
# A backslash before a quote makes it a character: the quote before the
# script would then be open.
expect_rejected(LAUNCHER_INTERPRETER_OPTIONS "-X \"pycache_prefix=C:\\Temp\\\"" "must close every double quote it opens")
expect_accepted(LAUNCHER_INTERPRETER_OPTIONS "-X a\\\"b")
expect_accepted(LAUNCHER_MODULE "${module_longest}")
expect_rejected(LAUNCHER_MODULE "${module_longest}m" "leave room")
foreach(module "orrin_maps" "orrin.app" "é._2")
    expect_accepted(LAUNCHER_MODULE "${module}")
endforeach()
foreach(module "1x" "a b" "a..b" "-m" "orrin." ".orrin" "orrin-maps")
    expect_rejected(LAUNCHER_MODULE "${module}" "must be a Python module name")
endforeach()
expect_rejected(LAUNCHER_MODULE "orrin_maps" "LAUNCHER_SCRIPT are both given" "-DLAUNCHER_SCRIPT=app\\start.pyw")
expect_rejected(LAUNCHER_MANIFEST "full" "must be none or standard")
expect_rejected(LAUNCHER_EXECUTION_LEVEL "asInvoker" "LAUNCHER_MANIFEST do not go together")
expect_rejected(LAUNCHER_EXECUTION_LEVEL "admin" "must be one of asInvoker, highestAvailable or requireAdministrator"
                "-DLAUNCHER_MANIFEST=standard")

expect_rejected(LAUNCHER_ICON "${SOURCE_DIR}/res/kelvareth.svg" "is neither an icon file (.ico) nor a PNG image")
expect_rejected(LAUNCHER_ICON "${SOURCE_DIR}/res/no-such.ico" "is not a file")
# A PNG image is made into an icon by the same rules as when stamping.
expect_accepted(LAUNCHER_ICON "${SOURCE_DIR}/tests/fixtures/logo-320.png")
expect_rejected(LAUNCHER_ICON "${SOURCE_DIR}/tests/fixtures/kit-signing.p12" "is neither an icon file (.ico) nor a PNG image")

# A splash image: the PNG rules of an icon but for its size, in a windowed
# launcher, which then gets the manifest; its time limit only with one.
set(splash "${SOURCE_DIR}/tests/fixtures/splash.png")
expect_accepted(LAUNCHER_SPLASH "${splash}")
file(READ ${WORK_DIR}/generated/settings-resolved.cmake resolved)
string(FIND "${resolved}" "set(LAUNCHER_MANIFEST [=[standard]=])" at)
if(at EQUAL -1)
    message(SEND_ERROR "a splash image did not bring the manifest:\n${resolved}")
endif()
expect_rejected(LAUNCHER_SPLASH "${SOURCE_DIR}/tests/fixtures/other.ico" "is not a PNG image")
expect_rejected(LAUNCHER_SPLASH "${SOURCE_DIR}/tests/fixtures/no-such.png" "is not a file")
expect_rejected(LAUNCHER_SPLASH "${SOURCE_DIR}/tests/fixtures/kit-signing.p12" "is not a PNG image")
expect_rejected(LAUNCHER_SPLASH "${splash}" "is for a windowed launcher" "-DLAUNCHER_SUBSYSTEM=console")
expect_rejected(LAUNCHER_SPLASH "${splash}" "LAUNCHER_SPLASH and LAUNCHER_MANIFEST do not go together"
                "-DLAUNCHER_MANIFEST=none")
expect_rejected(LAUNCHER_SPLASH_SECONDS "5" "is how long a splash image shows, and there is none")
foreach(seconds 0 601 030 1.5)
    expect_rejected(LAUNCHER_SPLASH_SECONDS "${seconds}" "must be a whole number of seconds from 1 to 600"
                    "-DLAUNCHER_SPLASH=${splash}")
endforeach()
foreach(seconds 1 600)
    expect_accepted(LAUNCHER_SPLASH_SECONDS "${seconds}" "-DLAUNCHER_SPLASH=${splash}")
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})

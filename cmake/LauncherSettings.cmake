# Build-time settings of the launcher. Each is a cache variable whose default
# is this package's own value; each is checked here, so that a bad value stops
# the configure step, and turned into C++ wide string literals in a generated
# header. With LAUNCHER_SETTINGS=resource the paths and texts are also put in a
# resource of the image, which the launcher reads at start: a stub, which
# script/stamp.py gives other values without a compiler.

set(LAUNCHER_SUBSYSTEM "windows" CACHE STRING
    "windows: a windowed launcher with an error box; console: a console launcher for command-line packages")
set_property(CACHE LAUNCHER_SUBSYSTEM PROPERTY STRINGS windows console)
set(LAUNCHER_BUSY_CURSOR "launcher" CACHE STRING
    "launcher: Windows' busy cursor runs its course; child: it ends when the child has been created (windowed only)")
set_property(CACHE LAUNCHER_BUSY_CURSOR PROPERTY STRINGS launcher child)
set(LAUNCHER_ERROR_REPORT "brief" CACHE STRING
    "brief: the launcher's one message; full: a windowed app's last words when it stops with an error, and the cause of a failed start")
set_property(CACHE LAUNCHER_ERROR_REPORT PROPERTY STRINGS brief full)
set(LAUNCHER_STARTUP_INFO "none" CACHE STRING
    "none: the child's start-up record is zeroed; forward: it gets how the launcher was asked to appear (show state, hot key, link name...)")
set_property(CACHE LAUNCHER_STARTUP_INFO PROPERTY STRINGS none forward)
set(LAUNCHER_CHILD_LIFETIME "" CACHE STRING
    "independent: the child runs on when the launcher is ended; tied: it ends with the launcher (empty: independent for a windowed launcher, tied for a console one)")
set_property(CACHE LAUNCHER_CHILD_LIFETIME PROPERTY STRINGS "" independent tied)
set(LAUNCHER_SETTINGS "compiled" CACHE STRING
    "compiled: the paths and texts are the code's own; resource: they are read at start from the image's own settings resource, which script/stamp.py rewrites")
set_property(CACHE LAUNCHER_SETTINGS PROPERTY STRINGS compiled resource)
set(LAUNCHER_WORKING_DIRECTORY "" CACHE STRING
    "package: the app runs in the package directory; inherit: in the launcher's own working directory, the caller's (empty: package for a windowed launcher, inherit for a console one)")
set_property(CACHE LAUNCHER_WORKING_DIRECTORY PROPERTY STRINGS "" package inherit)
set(LAUNCHER_INTERPRETER_OPTIONS "" CACHE STRING
    "Options for the interpreter, placed before the script or module as they stand, such as -I (optional)")
set(LAUNCHER_MODULE "" CACHE STRING
    "A module the interpreter runs (python -m), instead of LAUNCHER_SCRIPT (optional)")
set(LAUNCHER_MANIFEST "" CACHE STRING
    "none: no application manifest; standard: one for themed boxes, per-monitor DPI awareness and an execution level (empty: none, or standard with a splash image)")
set_property(CACHE LAUNCHER_MANIFEST PROPERTY STRINGS "" none standard)
set(LAUNCHER_EXECUTION_LEVEL "" CACHE STRING
    "The manifest's requested execution level: asInvoker, highestAvailable or requireAdministrator (empty: asInvoker; needs LAUNCHER_MANIFEST=standard)")
set_property(CACHE LAUNCHER_EXECUTION_LEVEL PROPERTY STRINGS "" asInvoker highestAvailable requireAdministrator)
set(LAUNCHER_SPLASH "" CACHE FILEPATH
    "A PNG image shown while the app starts, until its first window shows (windowed only; at most 2048 x 2048 pixels, 8 bits per channel, RGB or RGBA, not interlaced; its pixels are for 200%) (optional)")
set(LAUNCHER_SPLASH_SECONDS "" CACHE STRING
    "How long the splash image shows at most, 1 to 600 seconds (empty: 30; needs LAUNCHER_SPLASH)")
set(LAUNCHER_APP_ID "" CACHE STRING
    "AppUserModelID for the child's windows (optional)")
set(LAUNCHER_VERSION_INFO OFF CACHE BOOL
    "Give the executable a version resource: product, description, company, copyright, version")
set(LAUNCHER_PRODUCT "" CACHE STRING "Version resource: ProductName (empty: LAUNCHER_NAME)")
set(LAUNCHER_DESCRIPTION "" CACHE STRING "Version resource: FileDescription (empty: the product)")
set(LAUNCHER_COMPANY "" CACHE STRING "Version resource: CompanyName (optional)")
set(LAUNCHER_COPYRIGHT "" CACHE STRING "Version resource: LegalCopyright (optional)")
set(LAUNCHER_VERSION "" CACHE STRING
    "Version resource: FileVersion and ProductVersion, one to four numbers (empty: the project's version)")

function(_launcher_check_choice variable)
    if(NOT "${${variable}}" IN_LIST ARGN)
        list(JOIN ARGN " or " choices)
        message(FATAL_ERROR "${variable} = \"${${variable}}\": must be ${choices}")
    endif()
endfunction()
_launcher_check_choice(LAUNCHER_SUBSYSTEM windows console)
_launcher_check_choice(LAUNCHER_BUSY_CURSOR launcher child)
_launcher_check_choice(LAUNCHER_ERROR_REPORT brief full)
_launcher_check_choice(LAUNCHER_STARTUP_INFO none forward)
_launcher_check_choice(LAUNCHER_SETTINGS compiled resource)
# A default that follows the subsystem: an empty entry follows it on every
# configure. Command-line tools end with whoever ends them.
if(LAUNCHER_CHILD_LIFETIME STREQUAL "")
    if(LAUNCHER_SUBSYSTEM STREQUAL "console")
        set(LAUNCHER_CHILD_LIFETIME tied)
    else()
        set(LAUNCHER_CHILD_LIFETIME independent)
    endif()
endif()
_launcher_check_choice(LAUNCHER_CHILD_LIFETIME independent tied)
string(TOUPPER "${LAUNCHER_VERSION_INFO}" _version_info)
set(_booleans ON OFF TRUE FALSE YES NO Y N 1 0)
if(NOT _version_info IN_LIST _booleans)
    message(FATAL_ERROR "LAUNCHER_VERSION_INFO = \"${LAUNCHER_VERSION_INFO}\": must be ON or OFF")
endif()
if(LAUNCHER_SUBSYSTEM STREQUAL "console" AND LAUNCHER_BUSY_CURSOR STREQUAL "child")
    message(FATAL_ERROR "LAUNCHER_BUSY_CURSOR = \"child\": a console launcher has no busy cursor to hand over; "
                        "use it with LAUNCHER_SUBSYSTEM = \"windows\"")
endif()

# The values' rules and the defaults that follow another setting live in
# script/stamp.py, which stamps launchers from the release's stubs: one set
# of rules for both. Its own defaults are the cache's.
find_program(PYTHON3 NAMES python3 REQUIRED)
set(_stamp ${PROJECT_SOURCE_DIR}/script/stamp.py)
# A change of the rules or the defaults configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_stamp})
execute_process(COMMAND ${PYTHON3} ${_stamp} --configure-defaults OUTPUT_VARIABLE _defaults COMMAND_ERROR_IS_FATAL ANY)
cmake_language(EVAL CODE "${_defaults}")
if(NOT _stamp_release_version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "script/stamp.py is for release ${_stamp_release_version}, the project is ${PROJECT_VERSION}")
endif()

set(LAUNCHER_NAME "Kelvareth" CACHE STRING
    "File name of the launcher executable, without .exe")
set(LAUNCHER_INTERPRETER "" CACHE STRING
    "The interpreter, relative to the package directory (empty: python\\pythonw.exe, or python\\python.exe for a console launcher)")
set(LAUNCHER_SCRIPT "" CACHE STRING
    "The script the interpreter runs, relative to the package directory (empty: launcher\\kelvareth_launcher.pyw, or none with LAUNCHER_MODULE)")
set(LAUNCHER_MESSAGE "" CACHE STRING
    "Text of the error box (windowed) or error line (console) when the interpreter cannot be started (empty: <interpreter> was not found next to this file. Extract the whole package.)")
set(LAUNCHER_CAPTION "${_default_caption}" CACHE STRING
    "Caption of the error box")
set(LAUNCHER_FAILURE_MESSAGE "${_default_failure_message}" CACHE STRING
    "First line of the box when a windowed app stops with an error (LAUNCHER_ERROR_REPORT=full)")
set(LAUNCHER_ICON "${PROJECT_SOURCE_DIR}/res/kelvareth.ico" CACHE FILEPATH
    "Icon file (.ico) of the executable, or a square PNG image of at least 256 x 256 pixels made into one")
if(NOT IS_ABSOLUTE "${LAUNCHER_ICON}")
    get_filename_component(LAUNCHER_ICON "${LAUNCHER_ICON}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
endif()
if(NOT LAUNCHER_SPLASH STREQUAL "" AND NOT IS_ABSOLUTE "${LAUNCHER_SPLASH}")
    get_filename_component(LAUNCHER_SPLASH "${LAUNCHER_SPLASH}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
endif()

# The values go to the rules as UTF-8 in hex, so that no character of theirs
# means anything on the way. Back come the settings with their defaults
# resolved, as normal variables that stand for them from here on: an empty
# entry follows on every configure, a value given is kept. Also written: the
# settings resource of a launcher that reads them from its own image, and
# the application manifest, and a copy of the splash image.
set(_given "")
foreach(key subsystem name interpreter script message caption failure_message app_id working_directory
            interpreter_options module manifest execution_level product description company copyright version icon
            splash splash_seconds)
    string(TOUPPER "LAUNCHER_${key}" _variable)
    string(HEX "${${_variable}}" _hex)
    string(APPEND _given "${key}=${_hex}\n")
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/generated/settings-given.txt "${_given}")
set(_resolved ${PROJECT_BINARY_DIR}/generated/settings-resolved.cmake)
execute_process(COMMAND ${PYTHON3} ${_stamp} --configure ${PROJECT_BINARY_DIR}/generated/settings-given.txt ${_resolved}
                        ${PROJECT_BINARY_DIR}/generated
                RESULT_VARIABLE _refused ERROR_VARIABLE _why ERROR_STRIP_TRAILING_WHITESPACE)
if(_refused)
    message(FATAL_ERROR "${_why}")
endif()
include(${_resolved})

# A text as UTF-16 code units, each four hexadecimal digits: the units
# Windows counts, and the escapes a resource script takes for any character.
function(_launcher_utf16 out value)
    string(HEX "${value}" hex)
    string(REGEX MATCHALL ".." bytes "${hex}")
    set(units)
    while(bytes)
        list(POP_FRONT bytes byte)
        math(EXPR lead "0x${byte}")
        if(lead LESS 0x80)
            set(code ${lead})
            set(more 0)
        elseif(lead GREATER_EQUAL 0xF0)
            math(EXPR code "${lead} & 0x07")
            set(more 3)
        elseif(lead GREATER_EQUAL 0xE0)
            math(EXPR code "${lead} & 0x0F")
            set(more 2)
        else()
            math(EXPR code "${lead} & 0x1F")
            set(more 1)
        endif()
        while(more GREATER 0 AND bytes)
            list(POP_FRONT bytes byte)
            math(EXPR code "(${code} << 6) | (0x${byte} & 0x3F)")
            math(EXPR more "${more} - 1")
        endwhile()
        if(code GREATER_EQUAL 0x10000)
            math(EXPR high "0xD800 + ((${code} - 0x10000) >> 10)" OUTPUT_FORMAT HEXADECIMAL)
            math(EXPR low "0xDC00 + ((${code} - 0x10000) & 0x3FF)" OUTPUT_FORMAT HEXADECIMAL)
            list(APPEND units ${high} ${low})
        else()
            math(EXPR code "0x10000 + ${code}" OUTPUT_FORMAT HEXADECIMAL)
            list(APPEND units ${code})
        endif()
    endwhile()
    # 0xD834 or 0x1xxxx: the four digits
    list(TRANSFORM units REPLACE "^0x1?" "")
    set(${out} "${units}" PARENT_SCOPE)
endfunction()

# C++ wide string literals: the source is read as UTF-8, so other characters
# stand as they are; a path inserted into a format string has its percent
# signs doubled, so that they are copied, never read as directives.
function(_launcher_literal out value)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    if(ARGV2 STREQUAL "FORMAT")
        string(REPLACE "%" "%%" value "${value}")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

_launcher_literal(LAUNCHER_INTERPRETER_FORMAT "${LAUNCHER_INTERPRETER}" FORMAT)
# The child's command line: "<python>" [<options> ]"<dir>\<script>" <tail>,
# or "<python>" [<options> ]-m <module> <tail>, which takes no directory; as
# a format, and as the release archive's text on the package (LAYOUT).
_launcher_literal(_options "${LAUNCHER_INTERPRETER_OPTIONS}" FORMAT)
set(_layout_options "${LAUNCHER_INTERPRETER_OPTIONS}")
if(NOT _options STREQUAL "")
    string(APPEND _options " ")
    string(APPEND _layout_options " ")
endif()
if(LAUNCHER_MODULE STREQUAL "")
    _launcher_literal(_script "${LAUNCHER_SCRIPT}" FORMAT)
    set(LAUNCHER_LINE_FORMAT "\\\"%ls\\\" ${_options}\\\"%ls\\\\${_script}\\\" %ls")
    set(LAUNCHER_LINE_ARGUMENTS "python, dir, tail")
    set(LAUNCHER_LAYOUT_WHAT script)
    set(LAUNCHER_LAYOUT_RUN "${LAUNCHER_SCRIPT}")
    set(_layout_run "\"<package>\\${LAUNCHER_SCRIPT}\"")
else()
    _launcher_literal(_module "${LAUNCHER_MODULE}" FORMAT)
    set(LAUNCHER_LINE_FORMAT "\\\"%ls\\\" ${_options}-m ${_module} %ls")
    set(LAUNCHER_LINE_ARGUMENTS "python, tail")
    set(LAUNCHER_LAYOUT_WHAT "module ${LAUNCHER_MODULE}")
    set(LAUNCHER_LAYOUT_RUN "(the module ${LAUNCHER_MODULE}, where the interpreter finds it)")
    set(_layout_run "-m ${LAUNCHER_MODULE}")
endif()
set(LAUNCHER_LAYOUT_LINE "\"<package>\\${LAUNCHER_INTERPRETER}\" ${_layout_options}${_layout_run} <its own arguments>")
if(LAUNCHER_WORKING_DIRECTORY STREQUAL "inherit")
    set(LAUNCHER_INHERITS_DIRECTORY true)
    set(LAUNCHER_LAYOUT_DIRECTORY "in the working directory it was started in")
else()
    set(LAUNCHER_INHERITS_DIRECTORY false)
    set(LAUNCHER_LAYOUT_DIRECTORY "with <package> as the working directory")
endif()
set(LAUNCHER_LAYOUT_ELEVATION "")
if(LAUNCHER_MANIFEST STREQUAL "standard" AND NOT LAUNCHER_EXECUTION_LEVEL STREQUAL "asInvoker")
    string(CONCAT LAUNCHER_LAYOUT_ELEVATION "It asks to run as administrator (${LAUNCHER_EXECUTION_LEVEL}): Windows asks\n"
                  "for confirmation when it starts, and the application runs as administrator too.\n")
endif()
_launcher_literal(LAUNCHER_INTERPRETER_TEXT "${LAUNCHER_INTERPRETER}")
_launcher_literal(LAUNCHER_SCRIPT_TEXT "${LAUNCHER_SCRIPT}")
_launcher_literal(LAUNCHER_MESSAGE_TEXT "${LAUNCHER_MESSAGE}")
_launcher_literal(LAUNCHER_CAPTION_TEXT "${LAUNCHER_CAPTION}")
_launcher_literal(LAUNCHER_FAILURE_MESSAGE_TEXT "${LAUNCHER_FAILURE_MESSAGE}")
_launcher_literal(LAUNCHER_APP_ID_TEXT "${LAUNCHER_APP_ID}")
_launcher_literal(LAUNCHER_WORKING_DIRECTORY_TEXT "${LAUNCHER_WORKING_DIRECTORY}")
_launcher_literal(LAUNCHER_INTERPRETER_OPTIONS_TEXT "${LAUNCHER_INTERPRETER_OPTIONS}")
_launcher_literal(LAUNCHER_MODULE_TEXT "${LAUNCHER_MODULE}")
configure_file(${PROJECT_SOURCE_DIR}/src/settings.h.in ${PROJECT_BINARY_DIR}/generated/settings.h @ONLY)

# The resource script names "launcher.ico", which the rules wrote into this
# directory from the icon given (an .ico as it is, a PNG made into one); a
# change of that file configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${LAUNCHER_ICON}")
# So is splash.png, from the splash image.
if(NOT LAUNCHER_SPLASH STREQUAL "")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${LAUNCHER_SPLASH}")
endif()

# The version resource, when asked for: its texts as wide string literals of a
# resource script, every character but printable ASCII written as a UTF-16
# escape, which GNU windres and llvm-windres read alike whatever the script's
# code page.
function(_launcher_rc_text out value)
    _launcher_utf16(units "${value}")
    set(text "")
    foreach(unit IN LISTS units)
        math(EXPR code "0x${unit}")
        if(code GREATER_EQUAL 0x20 AND code LESS 0x7F AND NOT code EQUAL 0x22 AND NOT code EQUAL 0x5C)
            string(ASCII ${code} char)
            string(APPEND text "${char}")
        else()
            string(APPEND text "\\x${unit}")
        endif()
    endforeach()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(LAUNCHER_VERSION_INFO)
    set(LAUNCHER_VERSION_STRINGS "")
    foreach(entry "CompanyName=${LAUNCHER_COMPANY}" "FileDescription=${launcher_description}" "FileVersion=${launcher_version}"
                  "InternalName=${LAUNCHER_NAME}" "LegalCopyright=${LAUNCHER_COPYRIGHT}"
                  "OriginalFilename=${LAUNCHER_NAME}.exe" "ProductName=${launcher_product}" "ProductVersion=${launcher_version}")
        string(FIND "${entry}" "=" _at)
        string(SUBSTRING "${entry}" 0 ${_at} _key)
        math(EXPR _at "${_at} + 1")
        string(SUBSTRING "${entry}" ${_at} -1 _value)
        if(NOT _value STREQUAL "")
            _launcher_rc_text(_value "${_value}")
            string(APPEND LAUNCHER_VERSION_STRINGS "            VALUE \"${_key}\", L\"${_value}\"\n")
        endif()
    endforeach()
    # The fixed file information: four numbers, the missing ones 0.
    string(REPLACE "." ";" _numbers "${launcher_version}.0.0.0")
    list(SUBLIST _numbers 0 4 _numbers)
    list(JOIN _numbers "," LAUNCHER_VERSION_NUMBERS)
    configure_file(${PROJECT_SOURCE_DIR}/res/version.rc.in ${PROJECT_BINARY_DIR}/generated/version.rc @ONLY)
endif()

# The hardening Debian builds its packages with, as dpkg-buildflags gives it: fortified libc
# calls, the stack protector, format-string errors, and read-only relocations bound at start.
# Only those flags are taken, so the build type keeps its own optimisation and debug options. Left out of sanitizer and fuzzing builds, which bring their
# own instrumentation; fortifying is left out of Debug builds, where it needs the optimiser.
option(LEAFPRESS_HARDENING "Build with the hardening flags of dpkg-buildflags" ON)
if(NOT LEAFPRESS_HARDENING OR LEAFPRESS_SANITIZE OR LEAFPRESS_FUZZ)
  return()
endif()
find_program(LP_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT LP_DPKG_BUILDFLAGS)
  message(STATUS "Hardening left out: dpkg-buildflags not found")
  return()
endif()

set(lp_hardening_flags "")
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${LP_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  foreach(flag IN LISTS flags)
    if(flag MATCHES "^-D_FORTIFY_SOURCE=")
      add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
    elseif(flag MATCHES "^-f(stack-protector|stack-clash-protection|cf-protection)|^-W(error=)?format")
      add_compile_options(${flag})
    elseif(flag MATCHES "^-Wl,-z,")
      add_link_options(${flag})
    else()
      continue()
    endif()
    list(APPEND lp_hardening_flags ${flag})
  endforeach()
endforeach()
# PIE is not among them: Debian's compiler makes position-independent executables by default
# (lintian's hardening-no-pie in scripts/package-check.sh holds it).
message(STATUS "Hardening: ${lp_hardening_flags}")

# The Debian package: `cpack -G DEB` in the build folder writes
# vantacel_VERSION_ARCH.deb from what `cmake --install` installs.
#
# The programs link Qt and libjpeg, which dpkg-shlibdeps finds. The media
# libraries are opened at run time instead, so no tool can see them: their
# run-time packages are named here, for the library generation whose headers
# the build used (libavcodec59 for libavcodec.so.59 ...), with the least
# version the installed package's shlibs file asks of its users.

set(CPACK_PACKAGE_NAME vantacel)
set(CPACK_PACKAGE_VENDOR "Vantabox")
set(CPACK_PACKAGE_CONTACT "Vantacel developers <vantacel@vantabox.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turns a stretch of a video into an animated GIF")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Vantacel is a desktop application that makes animated GIFs from videos: open a video, step "
  "through its frames, mark where the GIF starts and ends, pick a picture size and convert. "
  "vantacel-cli does the same from a terminal. The FFmpeg libraries of the system are opened "
  "at run time.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vantacel.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(_media_depends)
foreach(library avcodec avformat avdevice avfilter avutil swscale swresample)
  string(REGEX MATCH "^[0-9]+" _major "${FFMPEG_lib${library}_VERSION}")
  if(NOT _major)
    message(FATAL_ERROR "No version of lib${library} from pkg-config")
  endif()
  set(_package lib${library}${_major})
  set(_depend ${_package})
  # "libavcodec 59 libavcodec59 (>= 7:5.1.9)": the dependency the package
  # asks its users to declare.
  execute_process(COMMAND dpkg-query --control-show ${_package} shlibs
                  OUTPUT_VARIABLE _shlibs ERROR_QUIET RESULT_VARIABLE _status)
  if(_status EQUAL 0 AND _shlibs MATCHES "(^|\n)lib${library} ${_major} ([^\n]+)")
    set(_depend "${CMAKE_MATCH_2}")
  endif()
  list(APPEND _media_depends "${_depend}")
endforeach()
list(JOIN _media_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

include(CPack)

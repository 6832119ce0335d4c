# The record `make install` keeps of the files it put under an install root
# ($DESTDIR$PREFIX), and `make uninstall`, which removes those files and no
# others. Run as `cmake -DACTION=record|uninstall -DPREFIX=<prefix>
# [-DDESTDIR=<dir>] -DRECORD=<path> -P`, RECORD being where the record lives
# relative to the root; record also takes INSTALLED, the manifest
# `cmake --install` has just written, whose paths are under PREFIX (CMake
# leaves DESTDIR out of them). Uninstall expects the record to be there: the
# Makefile says so in one line when it is not.
#
# The record lives under the root itself, one per root, with paths relative to
# it: installs into several roots keep one each, neither the build's own
# manifests nor a rebuilt or cleaned build tree can change it, and uninstall
# never reaches outside the root it is given.
cmake_minimum_required(VERSION 3.25)

if(NOT IS_ABSOLUTE "${PREFIX}")
  message(FATAL_ERROR "PREFIX \"${PREFIX}\" is not an absolute path")
endif()
cmake_path(SET prefix NORMALIZE "${PREFIX}/")
cmake_path(SET root NORMALIZE "${DESTDIR}${prefix}")
set(manifest "${root}${RECORD}")
# Directories no other package shares, removed with the last file in them:
# the documentation directory named after the project, and the record's own.
cmake_path(GET RECORD PARENT_PATH record_dir)
set(OWN_DIRECTORIES share/doc/velmora "${record_dir}")

# The lines of a file, as a list; none for a missing file.
function(read_lines file out)
  set(lines)
  if(EXISTS "${file}")
    file(STRINGS "${file}" lines)
  endif()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

if(ACTION STREQUAL "record")
  read_lines("${INSTALLED}" installed)
  if(NOT installed)
    message(FATAL_ERROR "${INSTALLED} lists no installed file")
  endif()
  # A file an earlier install into this root put there stays on the list.
  read_lines("${manifest}" listed)
  foreach(path IN LISTS installed)
    cmake_path(SET path NORMALIZE "${path}")
    cmake_path(IS_PREFIX prefix "${path}" inside)
    if(NOT inside)
      message(FATAL_ERROR "${path} was installed outside PREFIX ${prefix}")
    endif()
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${prefix}")
    list(APPEND listed "${path}")
  endforeach()
  list(REMOVE_DUPLICATES listed)
  list(JOIN listed "\n" text)
  # Replaced whole, so that an interrupted install never leaves half a record.
  file(WRITE "${manifest}.new" "${text}\n")
  file(RENAME "${manifest}.new" "${manifest}")
  message(STATUS "Recorded for make uninstall: ${manifest}")

elseif(ACTION STREQUAL "uninstall")
  read_lines("${manifest}" listed)
  set(removed 0)
  foreach(path IN LISTS listed)
    cmake_path(SET relative NORMALIZE "${path}")
    # Only paths below the root: a hand-edited record must not reach elsewhere.
    if(relative STREQUAL "" OR IS_ABSOLUTE "${relative}" OR relative MATCHES "^\\.\\.(/|$)")
      message(WARNING "skipped ${path}: not a path inside ${root}")
      continue()
    endif()
    set(file "${root}${relative}")
    if(IS_SYMLINK "${file}" OR (EXISTS "${file}" AND NOT IS_DIRECTORY "${file}"))
      file(REMOVE "${file}")
      if(EXISTS "${file}" OR IS_SYMLINK "${file}")
        message(FATAL_ERROR "cannot remove ${file}")
      endif()
      message(STATUS "Removed: ${file}")
      math(EXPR removed "${removed} + 1")
    elseif(IS_DIRECTORY "${file}")
      message(STATUS "Kept, now a directory: ${file}")
    else()
      message(STATUS "Already gone: ${file}")
    endif()
  endforeach()
  file(REMOVE "${manifest}")
  # Other directories stay: they may hold other files or have been there
  # before. rmdir removes only an empty one.
  foreach(dir IN LISTS OWN_DIRECTORIES)
    set(dir "${root}${dir}")
    if(IS_DIRECTORY "${dir}" AND NOT IS_SYMLINK "${dir}")
      execute_process(COMMAND rmdir -- "${dir}" RESULT_VARIABLE kept OUTPUT_QUIET ERROR_QUIET)
      if(kept)
        message(STATUS "Kept, not empty: ${dir}")
      else()
        message(STATUS "Removed: ${dir}")
      endif()
    endif()
  endforeach()
  message(STATUS "Removed ${removed} files and the install manifest under ${root}; other directories are left in place")

else()
  message(FATAL_ERROR "ACTION is record or uninstall, not \"${ACTION}\"")
endif()

# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on its staging copy of the install
# tree, once per generator, just before the package is made. It turns the
# plain tree of `cmake --install` into the package's own:
#
#   DEB, TGZ  man pages gzipped (gzip -9n); in share/doc/pageidx the licence
#             as a machine-readable Debian copyright file and NEWS as a
#             Debian changelog.gz; for the .deb, a check that its
#             programs are linked dynamically
#   ZIP       the .exe files, README, LICENSE, NEWS and the manual pages
#             rendered as plain text, side by side, all text with CR LF
#
# Everything it needs comes from CPack's variables: CPACK_TEMPORARY_DIRECTORY
# and CPACK_PACKAGING_INSTALL_PREFIX say where the tree is, and
# CPACK_PAGEIDX_SOURCE_DIR where the README is.

cmake_minimum_required(VERSION 3.25)

# The source package is the source tree as it stands.
if(CPACK_INSTALLED_DIRECTORIES)
  return()
endif()

set(root "${CPACK_TEMPORARY_DIRECTORY}")
if(CPACK_PACKAGING_INSTALL_PREFIX AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/")
  string(APPEND root "${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
set(docdir "${root}/share/doc/${CPACK_PACKAGE_NAME}")
set(mandir "${root}/share/man")

# Fails the package, naming WHAT, unless the command just run succeeded.
macro(check_result what)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed: ${result}")
  endif()
endmacro()

# Splits TEXT into lines, in the list named OUT. Semicolons and square
# brackets, which CMake's lists treat specially, come back as the
# placeholders that join_lines turns back.
function(split_lines text out)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Joins the list LINES made by split_lines, each line ended by EOL.
function(join_lines lines eol out)
  set(text "")
  foreach(line IN LISTS lines)
    string(APPEND text "${line}${eol}")
  endforeach()
  string(REPLACE "<semicolon>" ";" text "${text}")
  string(REPLACE "<open>" "[" text "${text}")
  string(REPLACE "<close>" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The day YYYY-MM-DD as a Debian changelog writes it, which is the form of
# RFC 5322 that `date -R` prints: "Wed, 23 Dec 2026 00:00:00 +0000", at
# `hour` o'clock. Each entry must be later than the one below it, so the
# releases of one day get the hours 0, 1, 2 ... from the oldest.
function(changelog_date iso hour out)
  if(NOT iso MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
    message(FATAL_ERROR "NEWS: \"${iso}\" is not a date of the form YYYY-MM-DD")
  endif()
  if(hour GREATER 23)
    message(FATAL_ERROR "NEWS: more than 24 releases on ${iso}")
  endif()
  execute_process(COMMAND date -u -R -d "${iso} ${hour}:00"
    OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE result)
  check_result("date -R -d ${iso}")
  set(${out} "${date}" PARENT_SCOPE)
endfunction()

# Writes to OUT the Debian changelog made from NEWS: one entry per release,
# each page headed "* VERSION (DATE)", from the one of VERSION down, each
# "** Heading" a change with its paragraphs under it. A page of changes not
# yet released ("* Unreleased") is left out; a NEWS whose newest release is
# not VERSION fails, as the package would claim changes that NEWS does not
# list, or hold changes that it does not name.
function(news_to_changelog news version maintainer out)
  file(READ "${news}" text)
  split_lines("${text}" lines)
  string(ASCII 12 form_feed)
  set(header_re "^${form_feed}?\\* ([^ ]+) \\(([^)]+)\\)$")
  set(unreleased_re "^${form_feed}?\\* Unreleased$")
  # The releases' dates, the newest first, for the hours of one day's.
  set(dates "")
  foreach(line IN LISTS lines)
    if(line MATCHES "${header_re}")
      list(APPEND dates "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(release_index 0)
  set(result "")
  set(state before)  # before the first release, in an entry, or skip
  set(trailer "")
  foreach(line IN LISTS lines)
    if(line MATCHES "${unreleased_re}")
      set(state skip)
    elseif(line MATCHES "${header_re}")
      set(release "${CMAKE_MATCH_1}")
      set(date "${CMAKE_MATCH_2}")
      if(NOT trailer AND NOT release STREQUAL version)
        message(FATAL_ERROR "NEWS: the newest release named is ${release}, "
          "but the package is ${version}: add a page headed "
          "\"* ${version} (DATE)\"")
      endif()
      if(trailer)
        list(APPEND result "" "${trailer}" "")
      endif()
      # The hour: how many releases below this one were made the same day.
      math(EXPR older "${release_index} + 1")
      list(LENGTH dates releases)
      set(older_dates "")
      if(older LESS releases)
        list(SUBLIST dates ${older} -1 older_dates)
      endif()
      set(hour 0)
      foreach(older_date IN LISTS older_dates)
        if(older_date STREQUAL date)
          math(EXPR hour "${hour} + 1")
        endif()
      endforeach()
      math(EXPR release_index "${release_index} + 1")
      changelog_date("${date}" ${hour} when)
      set(trailer " -- ${maintainer}  ${when}")
      list(APPEND result
        "${CPACK_PACKAGE_NAME} (${release}) unstable<semicolon> urgency=medium" "")
      set(state entry)
      set(heading FALSE)
      set(paragraph_starts TRUE)
    elseif(NOT state STREQUAL "entry" OR line MATCHES "^${form_feed}")
      # Text before the first release, and the page breaks.
    elseif(line MATCHES "^\\*\\* (.+)$")
      list(APPEND result "  * ${CMAKE_MATCH_1}:")
      set(heading TRUE)
      set(paragraph_starts TRUE)
    elseif(line MATCHES "^ *$")
      set(paragraph_starts TRUE)
    else()
      string(REGEX REPLACE "^  " "" line "${line}")
      # A paragraph under a heading is a dash item; without one, a change.
      if(heading AND paragraph_starts)
        list(APPEND result "    - ${line}")
      elseif(heading)
        list(APPEND result "      ${line}")
      elseif(paragraph_starts)
        list(APPEND result "  * ${line}")
      else()
        list(APPEND result "    ${line}")
      endif()
      set(paragraph_starts FALSE)
    endif()
  endforeach()
  if(NOT trailer)
    message(FATAL_ERROR "NEWS: no page headed \"* ${version} (DATE)\"")
  endif()
  list(APPEND result "" "${trailer}")
  join_lines("${result}" "\n" changelog)
  file(WRITE "${out}" "${changelog}")
endfunction()

# Writes to OUT the Debian copyright file, in the machine-readable format,
# for the licence in LICENSE (the MIT licence, which Debian calls Expat).
function(write_copyright license out)
  file(READ "${license}" text)
  if(NOT text MATCHES "\nCopyright \\(c\\) ([^\n]+)\n")
    message(FATAL_ERROR "${license}: no \"Copyright (c) YEAR HOLDER\" line")
  endif()
  set(holder "${CMAKE_MATCH_1}")
  # The licence text after the copyright line, every line indented by one
  # space and empty lines as " .".
  string(REGEX REPLACE "^.*\nCopyright \\(c\\) [^\n]+\n\n" "" terms "${text}")
  split_lines("${terms}" lines)
  set(body "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      list(APPEND body " .")
    else()
      list(APPEND body " ${line}")
    endif()
  endforeach()
  join_lines("${body}" "\n" body)
  file(WRITE "${out}"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}

Files: *
Copyright: ${holder}
License: Expat

License: Expat
${body}")
endfunction()

# Compresses FILE in place as Debian wants it: best compression, and no name
# or time stamp in the header, so that the same file gives the same bytes.
function(gzip_best file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE result)
  check_result("gzip -9n ${file}")
endfunction()

# Writes TEXT to FILE with CR LF line ends, for Windows.
function(write_crlf file text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${file}" "${text}")
endfunction()

if(CPACK_GENERATOR MATCHES "^(DEB|TGZ)$")
  file(GLOB pages "${mandir}/man*/*")
  foreach(page IN LISTS pages)
    gzip_best("${page}")
  endforeach()

  write_copyright("${docdir}/LICENSE" "${docdir}/copyright")
  news_to_changelog("${docdir}/NEWS" "${CPACK_PACKAGE_VERSION}"
    "${CPACK_PACKAGE_CONTACT}" "${docdir}/changelog")
  gzip_best("${docdir}/changelog")
  file(REMOVE "${docdir}/LICENSE" "${docdir}/NEWS")
  file(CHMOD "${docdir}/copyright" "${docdir}/changelog.gz"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

  if(CPACK_GENERATOR STREQUAL "DEB")
    # Debian's policy: programs link the C library dynamically, so that its
    # security fixes reach them. The .deb comes from the deb-package build;
    # a static program here means it was made from another.
    file(GLOB programs "${root}/bin/*")
    foreach(program IN LISTS programs)
      execute_process(COMMAND file -b "${program}"
        OUTPUT_VARIABLE type RESULT_VARIABLE result)
      check_result("file ${program}")
      if(NOT type MATCHES "dynamically linked")
        message(FATAL_ERROR "${program} is not linked dynamically (${type}): "
          "the .deb is made by the deb-package preset")
      endif()
    endforeach()
    # CPack has stripped the programs of their symbols; what Debian's
    # dh_strip also removes is the compiler's comment and the bare note.
    find_program(strip strip)
    if(NOT strip)
      message(FATAL_ERROR "strip not found (Debian: binutils)")
    endif()
    execute_process(COMMAND "${strip}" --remove-section=.comment
      --remove-section=.note ${programs} RESULT_VARIABLE result)
    check_result("strip ${programs}")
    # Without dpkg-shlibdeps CPack would quietly declare no dependencies.
    find_program(shlibdeps dpkg-shlibdeps)
    if(NOT shlibdeps)
      message(FATAL_ERROR "dpkg-shlibdeps not found (Debian: dpkg-dev): it "
        "finds the libraries the .deb depends on")
    endif()
  endif()
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  find_program(groff groff)
  if(NOT groff)
    message(FATAL_ERROR "groff not found (Debian: groff-base): it renders "
      "the manual pages for the Windows zip")
  endif()
  # Plain ASCII, with no overstriking or escape sequences: what Notepad
  # shows on every version of Windows.
  file(GLOB pages "${mandir}/man*/*")
  foreach(page IN LISTS pages)
    execute_process(COMMAND "${groff}" -man -Tascii -P-cbou "${page}"
      OUTPUT_VARIABLE text RESULT_VARIABLE result)
    check_result("groff ${page}")
    get_filename_component(name "${page}" NAME)
    write_crlf("${root}/${name}.txt" "${text}")
  endforeach()
  file(READ "${docdir}/LICENSE" text)
  write_crlf("${root}/LICENSE.txt" "${text}")
  file(READ "${docdir}/NEWS" text)
  write_crlf("${root}/NEWS.txt" "${text}")
  file(READ "${CPACK_PAGEIDX_SOURCE_DIR}/README.md" text)
  write_crlf("${root}/README.txt" "${text}")
  file(GLOB programs "${root}/bin/*.exe")
  if(NOT programs)
    message(FATAL_ERROR "no .exe in ${root}/bin: not a Windows build")
  endif()
  file(COPY ${programs} DESTINATION "${root}")
  file(REMOVE_RECURSE "${root}/bin" "${root}/share")
else()
  message(FATAL_ERROR "no package layout for the generator ${CPACK_GENERATOR}")
endif()

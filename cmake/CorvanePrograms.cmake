# corvane_add_program(<target> NAME <name> IDENTIFIER <id> EDITION <n> COMMENT <text>
#                     SOURCES <files...> LIBS <targets...> [MIME_TYPES <types...>])
# One executable of a program edition. Its identity comes from a header generated for it
# (ProgramEdition.h: kProgramIdentity); its desktop entry <id>.desktop is installed with it.
# With MIME_TYPES, the entry opens files of those types, passed as paths on the command line.
include(GNUInstallDirs)

function(corvane_add_program target)
  cmake_parse_arguments(PROGRAM "" "NAME;IDENTIFIER;EDITION;COMMENT" "SOURCES;LIBS;MIME_TYPES" ${ARGN})
  set(PROGRAM_TARGET ${target})
  set(edition_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-edition)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/ProgramEdition.h.in ${edition_dir}/ProgramEdition.h @ONLY)

  add_executable(${target} ${PROGRAM_SOURCES})
  target_include_directories(${target} PRIVATE ${edition_dir})
  target_link_libraries(${target} PRIVATE ${PROGRAM_LIBS})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  corvane_warnings(${target})

  if(PROGRAM_MIME_TYPES)
    set(PROGRAM_EXEC "${target} %F")
    list(JOIN PROGRAM_MIME_TYPES ";" mime_list)
    set(PROGRAM_MIME_LINE "MimeType=${mime_list};")
  else()
    set(PROGRAM_EXEC "${target}")
    set(PROGRAM_MIME_LINE "")
  endif()
  set(desktop ${CMAKE_CURRENT_BINARY_DIR}/${PROGRAM_IDENTIFIER}.desktop)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program.desktop.in ${desktop} @ONLY)

  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${desktop} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endfunction()

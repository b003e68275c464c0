# Shell completions and the manual page, generated from the grammar at build
# time and installed with the program.
add_executable(tarrydex-docgen tools/docgen.cpp)
target_compile_options(tarrydex-docgen PRIVATE ${TARRYDEX_WARNINGS})
target_link_libraries(tarrydex-docgen PRIVATE tarrydex_app)

set(TARRYDEX_DOCS_DIR ${PROJECT_BINARY_DIR}/share)
set(TARRYDEX_DOC_FILES
  ${TARRYDEX_DOCS_DIR}/bash-completion/completions/tarrydex
  ${TARRYDEX_DOCS_DIR}/zsh/site-functions/_tarrydex
  ${TARRYDEX_DOCS_DIR}/fish/vendor_completions.d/tarrydex.fish
  ${TARRYDEX_DOCS_DIR}/man/man1/tarrydex.1)
add_custom_command(
  OUTPUT ${TARRYDEX_DOC_FILES}
  COMMAND sh ${PROJECT_SOURCE_DIR}/tools/gen-docs $<TARGET_FILE:tarrydex-docgen> ${TARRYDEX_DOCS_DIR}
  DEPENDS tarrydex-docgen ${PROJECT_SOURCE_DIR}/tools/gen-docs
  COMMENT "Generating completions and the manual page from the grammar"
  VERBATIM)
add_custom_target(tarrydex_docs ALL DEPENDS ${TARRYDEX_DOC_FILES})

install(FILES ${TARRYDEX_DOCS_DIR}/bash-completion/completions/tarrydex
        DESTINATION share/bash-completion/completions)
install(FILES ${TARRYDEX_DOCS_DIR}/zsh/site-functions/_tarrydex DESTINATION share/zsh/site-functions)
install(FILES ${TARRYDEX_DOCS_DIR}/fish/vendor_completions.d/tarrydex.fish
        DESTINATION share/fish/vendor_completions.d)
install(FILES ${TARRYDEX_DOCS_DIR}/man/man1/tarrydex.1 DESTINATION share/man/man1)

tarrydex_test(docs_tests
  SOURCES tests/integration/docs_test.cpp
  DEPS tarrydex_test_support tarrydex_app)
if(TARRYDEX_TESTS)
  add_dependencies(docs_tests tarrydex_docs)
  target_compile_definitions(docs_tests PRIVATE TARRYDEX_DOCS_DIR="${TARRYDEX_DOCS_DIR}")
endif()

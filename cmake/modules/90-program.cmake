# The executable: entry and dispatch over every command body.
add_executable(tarrydex src/main.cpp)
target_compile_options(tarrydex PRIVATE ${TARRYDEX_WARNINGS})
target_link_libraries(tarrydex PRIVATE tarrydex_startup tarrydex_commands PkgConfig::CURL)
install(TARGETS tarrydex RUNTIME DESTINATION bin)

// The shipped executable: the program with no test hooks.
#include "app/program_main.hpp"

int main(int argc, char** argv) { return tarrydex::app::program_main(argc, argv); }

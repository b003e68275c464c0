// The program's memory holds the token and, during a login, the password.
// Like ssh-agent, the program makes itself non-dumpable first thing: a crash
// or SIGQUIT writes no core file, and other processes of the same user
// cannot attach to it or read its memory through /proc. Programs it starts
// are not affected: exec makes a process dumpable again.
#pragma once

namespace tarrydex {

void keep_memory_private();

}  // namespace tarrydex

#pragma once
// Memory of the process: giving back what large transient work freed, and keeping what the
// process holds (the vault's keys and values, the master password while it is used) out of
// core files and away from other processes of the same user.
namespace olmavanti {

void restituisciMemoria();

// No core file, and the process is not dumpable: other processes of this user can neither
// attach to it nor read its memory through /proc. Called first thing at start.
// True when both took effect.
bool proteggiProcesso();

}  // namespace olmavanti

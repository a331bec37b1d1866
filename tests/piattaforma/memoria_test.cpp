// The process hardening, in a child process so that this test process stays as it was.
#include "piattaforma/memoria.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace olmavanti {
namespace {

TEST(Memoria, ProteggiProcessoToglieCoreDumpEAccesso) {
    const pid_t figlio = ::fork();
    ASSERT_GE(figlio, 0);
    if (figlio == 0) {
        // Bit by bit what went wrong, as the exit code.
        int esito = 0;
        if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 1) esito |= 1;  // the starting point
        if (!proteggiProcesso()) esito |= 2;
        if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) esito |= 4;
        rlimit core{};
        if (::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0) esito |= 8;
        ::_exit(esito);
    }
    int stato = 0;
    ASSERT_EQ(::waitpid(figlio, &stato, 0), figlio);
    ASSERT_TRUE(WIFEXITED(stato));
    EXPECT_EQ(WEXITSTATUS(stato), 0);
}

}  // namespace
}  // namespace olmavanti

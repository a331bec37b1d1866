/*
 * Turns references of the form NOME=VOCE#CAMPO into approved values and runs a command with them
 * in its environment, masking those values in what it prints. leggiFileAmbiente and
 * leggiRiferimento parse references; concedi groups them into one request per item, waits for
 * every decision and yields the variables and the list of secrets. eseguiFiglio then spawns the
 * command with those variables, forwards interrupt signals to it through a self-pipe and passes
 * its stdout and stderr through two Maschera objects. Each Maschera replaces raw, base64 or
 * percent-encoded forms of a secret with kCoperto, holding back enough trailing bytes to catch a
 * form split across reads.
 */
#include "esegui.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "agente.h"

extern char** environ;

namespace chiave {

using olmavanti::Segreto;

namespace {

bool nomeVariabileValido(std::string_view n) {
    // DB_PASS passes while 1DB, DB-PASS and an empty name do not.
    if (n.empty() || std::isdigit(static_cast<unsigned char>(n[0]))) return false;
    return std::all_of(n.begin(), n.end(),
                       [](char c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)); });
}

// Trailing \r is dropped too, so files with CRLF line endings parse like LF ones.
std::string_view spogliato(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

Segreto copia(std::string_view s) {
    return Segreto(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

std::string_view vista(const Segreto& s) {
    return {reinterpret_cast<const char*>(s.data()), s.size()};
}

// Percent-encoding of everything but the unreserved characters; `piu`: a space as "+".
Segreto codificaUrl(std::string_view s, bool minuscole, bool piu) {
    // Example: "a b/" gives "a%20b%2F", with piu "a+b%2F", with minuscole "a%20b%2f"; the high and
    // low nibbles of each byte pick the two hex digits.
    const char* cifre = minuscole ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (piu && c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += cifre[c >> 4];
            out += cifre[c & 15];
        }
    }
    Segreto r = copia(out);
    sodium_memzero(out.data(), out.size());
    return r;
}

Segreto base64(std::string_view s, int variante) {
    const std::size_t n = sodium_base64_ENCODED_LEN(s.size(), variante);
    Segreto buf(n);
    sodium_bin2base64(reinterpret_cast<char*>(buf.data()), n, reinterpret_cast<const unsigned char*>(s.data()),
                      s.size(), variante);
    // The encoded length counts the terminating NUL.
    return copia(std::string_view(reinterpret_cast<const char*>(buf.data()),
                                  std::strlen(reinterpret_cast<const char*>(buf.data()))));
}

void scriviTutto(int fd, std::string_view s) {
    // Loops over short writes and retries when a signal interrupts the write.
    while (!s.empty()) {
        const ssize_t n = ::write(fd, s.data(), s.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a reader that went away: the output is dropped, the child still runs
        s.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Self-pipe: the handler writes a signal number into [1] and the main loop reads [0]; both are -1
// outside a run or when the pipe could not be made.
int tuboSegnali[2] = {-1, -1};

// Only write is called, which a signal handler may use; errno is restored so the interrupted code
// sees its own value.
void alSegnale(int n) {
    const int salvato = errno;
    const unsigned char b = static_cast<unsigned char>(n);
    [[maybe_unused]] const ssize_t scritti = ::write(tuboSegnali[1], &b, 1);
    errno = salvato;
}

}  // namespace

Riferimento leggiRiferimento(std::string_view testo, bool conSchema, const std::string& dove) {
    const auto uguale = testo.find('=');
    if (uguale == std::string_view::npos)
        throw Uso(dove + "serve NOME=" + (conSchema ? "olmavanti://" : "") + "VOCE#CAMPO");
    Riferimento r;
    r.nome = std::string(spogliato(testo.substr(0, uguale)));
    if (!nomeVariabileValido(r.nome)) throw Uso(dove + "nome di variabile non valido: «" + r.nome + "»");
    std::string_view resto = spogliato(testo.substr(uguale + 1));
    if (conSchema) {
        static constexpr std::string_view kSchema = "olmavanti://";
        if (!resto.starts_with(kSchema)) throw Uso(dove + "il valore deve cominciare con olmavanti://");
        resto.remove_prefix(kSchema.size());
    }
    // Item names may hold "#": the field is what follows the last one.
    const auto cancelletto = resto.rfind('#');
    // Item and field must both be non-empty, so "#x" and "db#" are refused; a wildcard is refused
    // below since each variable takes one value.
    if (cancelletto == std::string_view::npos || cancelletto == 0 || cancelletto + 1 == resto.size())
        throw Uso(dove + "serve VOCE#CAMPO dopo «" + r.nome + "=»");
    r.voce = std::string(resto.substr(0, cancelletto));
    r.campo = std::string(resto.substr(cancelletto + 1));
    if (r.campo == "*") throw Uso(dove + "un campo alla volta: «*» non è un campo");
    return r;
}

std::vector<Riferimento> leggiFileAmbiente(const std::string& percorso) {
    std::ifstream f(percorso);
    if (!f) throw std::runtime_error("impossibile leggere " + percorso);
    std::vector<Riferimento> out;
    std::string riga;
    int n = 0;
    while (std::getline(f, riga)) {
        ++n;
        const std::string_view r = spogliato(riga);
        // n counts every line, blank and comment ones included, so error prefixes point at the
        // real line; indented comments are skipped because trimming comes first.
        if (r.empty() || r.front() == '#') continue;
        out.push_back(leggiRiferimento(r, true, percorso + ":" + std::to_string(n) + ": "));
    }
    return out;
}

// Each non-empty secret yields eight forms: the raw bytes, four base64 variants and three
// percent-encodings.
Maschera::Maschera(const std::vector<std::string_view>& segreti) {
    for (std::string_view s : segreti) {
        if (s.empty()) continue;
        _forme.push_back(copia(s));
        for (int v : {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_ORIGINAL_NO_PADDING,
                      sodium_base64_VARIANT_URLSAFE, sodium_base64_VARIANT_URLSAFE_NO_PADDING})
            _forme.push_back(base64(s, v));
        _forme.push_back(codificaUrl(s, false, false));
        _forme.push_back(codificaUrl(s, true, false));
        _forme.push_back(codificaUrl(s, false, true));
    }
    // Longest forms come first so that, at a given position, the longest matching form is replaced
    // rather than a shorter one that is its prefix.
    std::stable_sort(_forme.begin(), _forme.end(),
                     [](const Segreto& a, const Segreto& b) { return a.size() > b.size(); });
    _forme.erase(std::unique(_forme.begin(), _forme.end(),
                             [](const Segreto& a, const Segreto& b) { return vista(a) == vista(b); }),
                 _forme.end());
    _piuLunga = _forme.empty() ? 0 : _forme.front().size();
}

Maschera::~Maschera() {
    // Growing to capacity makes the wipe reach bytes left in the spare part of the buffer by
    // earlier erases.
    _coda.resize(_coda.capacity());
    sodium_memzero(_coda.data(), _coda.size());
}

std::string Maschera::passa(std::string_view pezzo) {
    _coda.append(pezzo);
    return _scorri(false);
}

std::string Maschera::fine() {
    return _scorri(true);
}

std::string Maschera::_scorri(bool finale) {
    std::string out;
    std::size_t i = 0;
    // Example: with a longest form of 12 bytes and 20 bytes queued, a non-final pass with no match
    // decides positions 0 to 8 and keeps the last 11 for the next read.
    const std::size_t n = _coda.size();
    while (i < n) {
        // Until the end, a position is decided only once the longest form fits after it.
        if (!finale && n - i < _piuLunga) break;
        bool coperto = false;
        for (const Segreto& f : _forme) {
            if (f.size() <= n - i && std::memcmp(_coda.data() + i, f.data(), f.size()) == 0) {
                out += kCoperto;
                i += f.size();
                coperto = true;
                break;
            }
        }
        if (!coperto) out += _coda[i++];
    }
    // Consumed bytes are wiped before erase shifts the rest to the front.
    sodium_memzero(_coda.data(), i);
    _coda.erase(0, i);
    return out;
}

int eseguiFiglio(const std::vector<std::string>& comando, const std::vector<Variabile>& variabili,
                 const std::vector<std::string_view>& segreti, const Uscite& uscite, bool stdinNullo,
                 const std::function<bool()>& annullato) {
    if (comando.empty()) throw Uso("manca il comando da eseguire dopo --");
    // The environment: ours without the names set here, then "NAME=value" in guarded memory.
    std::vector<Segreto> voci;
    std::vector<char*> ambiente;
    // Inherited variables with a name being set are dropped, so each such name appears once, with
    // the approved value.
    for (char** e = environ; e && *e; ++e) {
        const std::string_view v(*e);
        const std::string_view nome = v.substr(0, v.find('='));
        if (std::none_of(variabili.begin(), variabili.end(), [&](const Variabile& x) { return x.nome == nome; }))
            ambiente.push_back(*e);
    }
    for (const Variabile& x : variabili) {
        Segreto s(x.nome.size() + 1 + x.valore.size() + 1);
        std::memcpy(s.data(), x.nome.data(), x.nome.size());
        s.data()[x.nome.size()] = '=';
        std::memcpy(s.data() + x.nome.size() + 1, x.valore.data(), x.valore.size());
        s.data()[s.size() - 1] = '\0';
        ambiente.push_back(reinterpret_cast<char*>(s.data()));
        voci.push_back(std::move(s));
    }
    ambiente.push_back(nullptr);
    std::vector<char*> argv;
    for (const std::string& a : comando) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int out[2], err[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 copies on 1 and 2 lack
    // that flag, so only stdout and stderr survive exec.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_adddup2(&azioni, out[1], 1);
    posix_spawn_file_actions_adddup2(&azioni, err[1], 2);
    if (stdinNullo) posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int errSpawn = ::posix_spawnp(&pid, argv[0], &azioni, nullptr, argv.data(), ambiente.data());
    posix_spawn_file_actions_destroy(&azioni);
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends are closed first so reads report end of file once the child closes
    // its copies; posix_spawnp returns its error number instead of setting errno.
    if (errSpawn != 0) {
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("impossibile avviare «" + comando[0] + "»: " + std::strerror(errSpawn));
    }
    // Only the child needed the values in its environment.
    for (Segreto& s : voci) s = Segreto();

    // Signals meant for us go to the child; we stay to pass on its output and its exit code.
    if (::pipe2(tuboSegnali, O_CLOEXEC | O_NONBLOCK) != 0) tuboSegnali[0] = tuboSegnali[1] = -1;
    // SIGINT, SIGTERM and SIGHUP are caught only when the self-pipe exists, and their previous
    // actions are restored after the child ends.
    struct sigaction nuovo {
    }, vecchi[3], vecchioPipe;
    nuovo.sa_handler = alSegnale;
    sigemptyset(&nuovo.sa_mask);
    const int segnali[3] = {SIGINT, SIGTERM, SIGHUP};
    if (tuboSegnali[0] >= 0)
        for (int k = 0; k < 3; ++k) ::sigaction(segnali[k], &nuovo, &vecchi[k]);
    // With SIGPIPE ignored, writing to an output whose reader is gone fails inside scriviTutto
    // instead of ending this process.
    struct sigaction ignora {};
    ignora.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignora, &vecchioPipe);

    Maschera mOut(segreti), mErr(segreti);
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {tuboSegnali[0], POLLIN, 0}};
    int stato = 0;
    bool finito = false;
    std::chrono::steady_clock::time_point fineFiglio, annullatoAlle;
    bool annullata = false;
    char buf[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0 || !finito) {
        // The 50 ms timeout lets the loop check for the child's exit and for cancelling even when
        // no output arrives.
        const int pronti = ::poll(fds, 3, 50);
        if (pronti < 0 && errno != EINTR) break;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            Maschera& m = k == 0 ? mOut : mErr;
            const auto& scrivi = k == 0 ? uscite.uscita : uscite.errori;
            // End of file or a read error flushes the held-back bytes through fine() and stops
            // watching that stream.
            if (n <= 0) {
                scrivi(m.fine());
                ::close(fds[k].fd);
                fds[k].fd = -1;
            } else {
                scrivi(m.passa(std::string_view(buf, static_cast<std::size_t>(n))));
            }
        }
        sodium_memzero(buf, sizeof buf);
        if (fds[2].fd >= 0 && (fds[2].revents & POLLIN)) {
            unsigned char s;
            // Signals are forwarded only until the child is reaped, after which its pid may belong
            // to another process.
            while (::read(fds[2].fd, &s, 1) == 1)
                if (!finito) ::kill(pid, s);
        }
        if (!finito && ::waitpid(pid, &stato, WNOHANG) == pid) {
            finito = true;
            fineFiglio = std::chrono::steady_clock::now();
        }
        // Cancelling sends SIGTERM once, then SIGKILL on every round after 3 seconds without the
        // child exiting.
        if (!finito && annullato && annullato()) {
            if (!annullata) {
                annullata = true;
                annullatoAlle = std::chrono::steady_clock::now();
                ::kill(pid, SIGTERM);
            } else if (std::chrono::steady_clock::now() - annullatoAlle > std::chrono::seconds(3)) {
                ::kill(pid, SIGKILL);
            }
        }
        // A grandchild that keeps the output open does not hold us once the child is gone.
        if (finito && std::chrono::steady_clock::now() - fineFiglio > std::chrono::milliseconds(500)) {
            // Streams still open 500 ms after the child exited are flushed and closed here, which
            // lets the loop end.
            for (int k = 0; k < 2; ++k) {
                if (fds[k].fd < 0) continue;
                (k == 0 ? uscite.uscita : uscite.errori)((k == 0 ? mOut : mErr).fine());
                ::close(fds[k].fd);
                fds[k].fd = -1;
            }
        }
    }
    // The child can still be running here only if poll failed; its exit is then awaited without a
    // timeout.
    if (!finito) ::waitpid(pid, &stato, 0);
    if (tuboSegnali[0] >= 0) {
        for (int k = 0; k < 3; ++k) ::sigaction(segnali[k], &vecchi[k], nullptr);
        ::close(tuboSegnali[0]);
        ::close(tuboSegnali[1]);
        tuboSegnali[0] = tuboSegnali[1] = -1;
    }
    ::sigaction(SIGPIPE, &vecchioPipe, nullptr);
    // A child killed by a signal gives 128 plus its number, e.g. SIGTERM (15) gives 143.
    if (WIFSIGNALED(stato)) return 128 + WTERMSIG(stato);
    return WEXITSTATUS(stato);
}

Uscite usciteDiQuestoProcesso() {
    return {[](std::string_view s) { scriviTutto(1, s); }, [](std::string_view s) { scriviTutto(2, s); }};
}

Concessione concedi(const Contesto& c, const olmavanti::Firmatario& io, const Sessione& s,
                    const std::vector<Riferimento>& riferimenti, const std::string& motivo,
                    const std::optional<std::string>& etichetta, const std::function<void(long)>& ogniGiro) {
    Concessione out;
    std::vector<Domanda> domande;
    // One request per distinct item, each field listed once: A=db#utente, B=db#password,
    // C=api#token give db with [utente, password] and api with [token]; voci, domande, inviate and
    // decisioni share indexes.
    for (const Riferimento& r : riferimenti) {
        auto it = std::find(out.voci.begin(), out.voci.end(), r.voce);
        if (it == out.voci.end()) {
            out.voci.push_back(r.voce);
            domande.push_back({r.voce, {}, motivo, etichetta, std::nullopt});
            it = out.voci.end() - 1;
        }
        auto& campi = domande[static_cast<std::size_t>(it - out.voci.begin())].campi;
        if (std::find(campi.begin(), campi.end(), r.campo) == campi.end()) campi.push_back(r.campo);
    }
    std::vector<Inviata> inviate;
    for (Domanda& d : domande) inviate.push_back(inviaRichiesta(c, io, s, std::move(d)));
    std::cerr << "codice di sessione: " << s.codice() << " (confrontalo con quello della richiesta sul dispositivo)"
              << std::endl;
    out.decisioni.resize(inviate.size());
    attendiTutte(c, io, inviate, ogniGiro, [&](std::size_t k) {
        out.decisioni[k] = decisione(c, inviate[k], s);
        std::cerr << "«" << out.voci[k] << "»: " << out.decisioni[k].descrizione() << std::endl;
    });
    // Any refusal gives 3 whatever its position; an expiry gives 4 only while nothing has been
    // refused.
    for (const Decisione& d : out.decisioni) {
        if (d.tipo == Decisione::Tipo::rifiutata)
            out.codice = 3;
        else if (d.tipo == Decisione::Tipo::scaduta && out.codice == 0)
            out.codice = 4;
    }
    // Values are handed out only if every item was approved; a missing or non-string field then
    // throws.
    if (out.codice != 0) return out;
    for (const Riferimento& r : riferimenti) {
        const auto k = static_cast<std::size_t>(std::find(out.voci.begin(), out.voci.end(), r.voce) - out.voci.begin());
        const olmavanti::Json& valori = out.decisioni[k].valori;
        auto it = valori.find(r.campo);
        if (it == valori.end() || !it->is_string())
            throw std::runtime_error("la voce «" + r.voce + "» non ha il campo «" + r.campo + "»");
        const auto& v = it->get_ref<const std::string&>();
        out.variabili.push_back({r.nome, v});
        if (std::find(out.segreti.begin(), out.segreti.end(), std::string_view(v)) == out.segreti.end())
            out.segreti.push_back(v);
    }
    return out;
}

}  // namespace chiave

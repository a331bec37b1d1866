// Ledger synchronisation, publication, group changes, founding, joining and pairing.
#include <QLoggingCategory>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/motore/motore.h"
#include "core/stato/stato.h"
#include "piattaforma/archivio_app.h"

namespace olmavanti {

// Only declares logMotore; the pagination warning below logs to it.
Q_DECLARE_LOGGING_CATEGORY(logMotore)

namespace {

// Position in the ledger that the next page request starts from.
std::int64_t ultimoSeq(const RegistroRicevuto& registro) {
    return registro.ultimoSeq();
}

}  // namespace

// All records share one string, each followed by a comma, with its start offset in _inizi. For
// {"seq":1} then {"seq":2}: _testi is {"seq":1},{"seq":2}, and _inizi is [0,10]. A missing "seq"
// or a failed dump throws before any buffer changes.
void RegistroRicevuto::push_back(const Json& record) {
    const std::int64_t seq = record.at("seq").get<std::int64_t>();
    // Serialised first: a record that cannot be written leaves the buffer as it was.
    const std::string testo = record.dump();
    _inizi.push_back(_testi.size());
    _testi += testo;
    _testi += ',';
    _seq.push_back(seq);
}

// A record ends where the next one starts, or at the end of the string; the -1 drops its comma.
// For i=0: start 0, end 10, and the 9 characters parsed are {"seq":1}. Each call parses again, and
// an index out of range throws from at().
Json RegistroRicevuto::operator[](std::size_t i) const {
    const std::size_t inizio = _inizi.at(i);
    const std::size_t fine = i + 1 < _inizi.size() ? _inizi[i + 1] : _testi.size();
    return Json::parse(std::string_view(_testi).substr(inizio, fine - inizio - 1));
}

// The final comma is dropped and the text wrapped in brackets, giving a JSON array:
// [{"seq":1},{"seq":2}]. An empty buffer gives [].
std::string RegistroRicevuto::testo() const {
    std::string out;
    out.reserve(_testi.size() + 2);
    out += '[';
    if (!_testi.empty()) out.append(_testi, 0, _testi.size() - 1);
    out += ']';
    return out;
}

// Returns false for a record at or before the last stored seq (last 7, incoming 7 or 5). It throws
// on malformed input. State is applied before storing, so a record the rules reject never reaches
// the ledger.
bool Motore::_applica(const Json& record) {
    if (!record.is_object() || !record.contains("seq") || !record["seq"].is_number_integer())
        throw ErroreProtocollo("voce del registro non valida: «seq» deve essere un intero");
    const std::int64_t seq = record["seq"].get<std::int64_t>();
    if (!registro.empty() && ultimoSeq(registro) >= seq) return false;
    auto busta = record.find("busta");
    if (busta == record.end() || !busta->is_object())
        throw ErroreProtocollo("voce del registro non valida: «busta» deve essere un oggetto");
    stato->applica(*busta);
    registro.push_back(record);
    return true;
}

// A response without a fingerprint counts as agreement; otherwise it must equal the fingerprint of
// the seqs held locally.
bool Motore::_improntaTorna(const std::optional<std::string>& impronta) const {
    if (!impronta) return true;
    return *impronta == improntaVista(registro.seq());
}

QCoro::Task<void> Motore::_scriviRegistro() {
    co_await archivio->scrivi(QStringLiteral("registro"), QString::fromStdString(registro.testo()));
}

// Pages forward from the last held seq until the relay stops announcing "altre". It then compares
// fingerprints: a mismatch on an incremental sync triggers one full rebuild from the genesis, and
// a mismatch on that rebuild throws.
QCoro::Task<void> Motore::sincronizzaRegistro(bool daCapo) {
    if (daCapo) {
        registro.clear();
        _nuovoStato(genesi);
    }
    // A full rebuild counts as a change even with no records, so the emptied ledger is still
    // written out.
    bool cambiato = daCapo;
    Json risposta;
    for (;;) {
        const std::int64_t da = ultimoSeq(registro);
        risposta = co_await _get("/v1/registro?da=" + std::to_string(da));
        auto voci = risposta.find("voci");
        if (voci == risposta.end() || !voci->is_array())
            throw ErroreProtocollo("risposta del registro non valida: «voci» deve essere una lista");
        // The rules run over the whole page at once (signatures checked ahead, in parallel);
        // the outcome is that of applying the records one by one.
        const EsitoApplicazione esito =
            stato->applicaTutte(*voci, registro.empty() ? std::nullopt : std::optional(ultimoSeq(registro)));
        // Records accepted before a rejected one are stored in memory before the throw below.
        for (std::size_t i : esito.applicati) registro.push_back((*voci)[i]);
        if (esito.rifiutato) throw ErroreProtocollo(esito.errore);
        cambiato = cambiato || esito.applicate() > 0;
        auto altre = risposta.find("altre");
        // Only a literal true continues; a missing, false or non-boolean "altre" ends paging.
        if (altre == risposta.end() || *altre != true) break;
        // "altre" without a record beyond the last one would ask the same page for ever.
        if (ultimoSeq(registro) == da) {
            qCWarning(logMotore) << "il postino annuncia altre voci del registro ma non ne manda";
            break;
        }
    }
    std::optional<std::string> impronta;
    // The fingerprint comes from the last page's response only.
    if (auto i = risposta.find("impronta"); i != risposta.end() && !i->is_null()) {
        if (!i->is_string())
            throw ErroreProtocollo("risposta del registro non valida: «impronta» deve essere un testo");
        impronta = i->get<std::string>();
    }
    if (_improntaTorna(impronta)) {
        // The ledger is written and the state event sent only when something was applied or
        // rebuilt.
        if (cambiato) {
            co_await _scriviRegistro();
            _emetti(std::make_shared<EvStato>());
        }
        co_return;
    }
    if (!daCapo) {
        // The rebuild runs with daCapo true, so a second mismatch throws instead of recursing
        // again.
        co_await sincronizzaRegistro(true);
        co_return;
    }
    throw ErroreProtocollo("la vista del registro non torna con il postino");
}

// Syncing after the post lets local state and the view include the entry just sent.
QCoro::Task<void> Motore::_pubblica(std::string tipo, Json dati) {
    co_await _post("/v1/registro", p.busta(tipo, dati, *io));
    co_await sincronizzaRegistro();
}

// Each of these helpers publishes one entry type with "creato" set to now.
QCoro::Task<void> Motore::rimuoviHost(std::string pub) {
    Json d = Json::object();
    d["pub"] = pub;
    d["creato"] = adesso();
    co_await _pubblica("host-", std::move(d));
}

QCoro::Task<void> Motore::rimuoviDispositivo(std::string pub) {
    Json d = Json::object();
    d["pub"] = pub;
    d["creato"] = adesso();
    co_await _pubblica("dispositivo-", std::move(d));
}

QCoro::Task<void> Motore::togliPersona(std::string email) {
    Json d = Json::object();
    d["email"] = email;
    d["creato"] = adesso();
    co_await _pubblica("persona-", std::move(d));
}

QCoro::Task<void> Motore::togliProgetto(std::string nome_) {
    Json d = Json::object();
    d["nome"] = nome_;
    d["creato"] = adesso();
    co_await _pubblica("ambito-", std::move(d));
}

QCoro::Task<void> Motore::creaProgetto(std::string nome_, std::optional<std::string> raccolta) {
    const std::string n = nomeAmbito(nome_);
    // A collection left blank counts as none typed.
    if (raccolta && raccolta->find_first_not_of(" \t\r\n") == std::string::npos) raccolta.reset();
    Json d = Json::object();
    d["nome"] = n;
    d["raccolta"] = raccolta ? *raccolta : "Progetto " + n;
    d["creato"] = adesso();
    co_await _pubblica("ambito+", std::move(d));
}

// Only the "collega" role keeps projects and an expiry. Other roles get an empty list and a null
// "scade". Project names are normalised, sorted and deduplicated, so two names that normalise
// alike end up once.
QCoro::Task<void> Motore::salvaPersona(std::vector<std::string> ambiti, std::string email,
                                       std::optional<std::string> nomePersona, std::string ruolo,
                                       std::optional<std::int64_t> scade) {
    const std::string e = normEmail(email);
    const bool collega = ruolo == "collega";
    std::vector<std::string> progetti;
    if (collega) {
        for (const std::string& a : ambiti) progetti.push_back(nomeAmbito(a));
        std::sort(progetti.begin(), progetti.end());
        progetti.erase(std::unique(progetti.begin(), progetti.end()), progetti.end());
    }
    Json d = Json::object();
    d["email"] = e;
    d["nome"] = nomePersona ? Json(*nomePersona) : Json();
    d["ruolo"] = ruolo;
    d["ambiti"] = progetti;
    d["scade"] = collega && scade ? Json(*scade) : Json();
    d["creato"] = adesso();
    co_await _pubblica("persona+", std::move(d));
}

QCoro::Task<void> Motore::impostaLimite(std::string voce, std::string massimo) {
    Json d = Json::object();
    d["voce"] = voce;
    d["massimo"] = massimo;
    d["creato"] = adesso();
    co_await _pubblica("limite", std::move(d));
}

QCoro::Task<void> Motore::revoca(std::string id) {
    Json d = Json::object();
    d["id"] = id;
    d["creato"] = adesso();
    co_await _pubblica("permesso-", std::move(d));
}

// The genesis entry is posted before any local change, so a failed post leaves the current group
// untouched. After it, this device's key is the genesis, the state and ledger restart, the genesis
// is saved, and the ledger is synced.
QCoro::Task<void> Motore::creaGruppo(std::string nomeGruppo, std::string email, std::string nomePersona) {
    Json persona = Json::object();
    persona["email"] = normEmail(email);
    persona["nome"] = nomePersona;
    Json dispositivo = Json::object();
    dispositivo["pub"] = io->pub();
    dispositivo["nome"] = nome;
    dispositivo["piattaforma"] = piattaforma;
    Json d = Json::object();
    d["nome"] = nomeGruppo;
    d["persona"] = std::move(persona);
    d["dispositivo"] = std::move(dispositivo);
    d["creato"] = adesso();
    co_await _post("/v1/registro", p.busta("gruppo.genesi", d, *io));
    genesi = io->pub();
    _nuovoStato(genesi);
    registro.clear();
    co_await archivio->scrivi(QStringLiteral("genesi"), QString::fromStdString(*genesi));
    co_await sincronizzaRegistro();
}

// The signature covers the normalised e-mail, or an empty string when no person is given. The
// relay must return both "id" and "codice", or this throws.
QCoro::Task<std::pair<std::string, std::string>> Motore::chiediIngresso(std::optional<std::string> persona) {
    Json c = Json::object();
    c["tipo"] = "dispositivo";
    c["pub"] = io->pub();
    c["nome"] = nome;
    c["piattaforma"] = piattaforma;
    if (persona) c["persona"] = normEmail(*persona);
    c["firma"] = b64u(io->firma(Protocollo::messaggioAbbinamento(
        "dispositivo", io->pub(), nome, piattaforma, persona ? c["persona"].get<std::string>() : std::string())));
    const Json r = co_await _post("/v1/abbinamenti", std::move(c));
    auto id = r.find("id");
    auto codice = r.find("codice");
    if (id == r.end() || !id->is_string() || codice == r.end() || !codice->is_string())
        throw ErroreProtocollo("risposta del postino non valida: mancano «id» o «codice»");
    co_return std::pair{id->get<std::string>(), codice->get<std::string>()};
}

// Returns false while the relay has not approved the request. Once it has, it checks the group
// code, switches to the offered genesis, syncs, and requires this device to appear in the ledger
// before marking the group confirmed.
QCoro::Task<bool> Motore::attendiIngresso(std::string id, std::optional<std::string> codiceGruppo_) {
    auto vivo = _vivo;
    const Json r = co_await _get("/v1/abbinamenti/" + id, false);
    if (!*vivo) co_return false;
    if (r.value("stato", Json()) != "approvato") co_return false;
    auto g = r.find("genesi");
    if (g == r.end() || !g->is_string())
        throw ErroreProtocollo("risposta del postino non valida: «genesi» deve essere un testo");
    const std::string offerta = g->get<std::string>();
    // The relay's word alone would let it pick the group: its genesis must have the code that the
    // person read on a device of the group.
    if (!codiceGruppo_) {
        // Records that approval came while no group code was typed; nothing is switched or saved.
        approvatoSenzaCodice = true;
        co_return false;
    }
    const std::optional<std::string> scritto = normCodice(*codiceGruppo_);
    std::string codiceOfferto;
    try {
        codiceOfferto = codiceAbbinamento(offerta);
    } catch (const ErroreProtocollo&) {
        throw ErroreProtocollo("risposta del postino non valida: «genesi» non è una chiave");
    }
    if (!scritto || *scritto != codiceOfferto)
        throw ErroreProtocollo(
            "il codice del gruppo non coincide: il postino propone un gruppo diverso da quello del codice scritto "
            "(o il codice è sbagliato). Ingresso annullato, nulla è stato salvato.");
    approvatoSenzaCodice = false;
    genesi = offerta;
    _nuovoStato(genesi);
    registro.clear();
    co_await archivio->scrivi(QStringLiteral("genesi"), QString::fromStdString(*genesi));
    co_await sincronizzaRegistro();
    // "approvato" must be backed by the ledger itself, or the join did not happen.
    if (!nelGruppo())
        throw ErroreProtocollo("il postino dice approvato, ma il registro non contiene questo dispositivo");
    co_await _segnaConfermato();
    co_return true;
}

// Skips spaces, hyphens and tabs, uppercases letters, and accepts only A–Z and 2–7. It needs
// exactly eight such characters, returned as four, a hyphen, four: "abcd efgh" gives "ABCD-EFGH",
// while "ABCD-EFG1" gives nullopt because "1" is not accepted. It stops at the ninth character.
std::optional<std::string> normCodice(std::string_view digitato) {
    static constexpr std::string_view alfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string c;
    for (char x : digitato) {
        if (x == ' ' || x == '-' || x == '\t') continue;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (alfabeto.find(x) == std::string_view::npos) return std::nullopt;
        c += x;
        if (c.size() > 8) return std::nullopt;
    }
    if (c.size() != 8) return std::nullopt;
    return c.substr(0, 4) + "-" + c.substr(4);
}

// nullopt both without a genesis and when the genesis cannot yield a code.
std::optional<std::string> Motore::codiceGruppo() const {
    if (!genesi) return std::nullopt;
    try {
        return codiceAbbinamento(*genesi);
    } catch (const ErroreProtocollo&) {
        return std::nullopt;
    }
}

bool Motore::gruppoConfermato() const {
    if (!genesi) return false;
    // The founder's own group is always confirmed; otherwise the stored confirmation must match
    // the current genesis, so one kept for an earlier group does not count.
    return *genesi == io->pub() || (_confermato && *_confermato == *genesi);
}

QCoro::Task<void> Motore::_segnaConfermato() {
    _confermato = genesi;
    co_await archivio->scrivi(QStringLiteral("gruppo_confermato"), QString::fromStdString(*genesi));
}

QCoro::Task<void> Motore::confermaGruppo(std::string codice) {
    const std::optional<std::string> atteso = codiceGruppo();
    if (!atteso) throw ErroreProtocollo("questo dispositivo non fa ancora parte di un gruppo");
    const std::optional<std::string> scritto = normCodice(codice);
    if (!scritto) throw ErroreProtocollo("codice del gruppo non valido: sono 8 caratteri, come ABCD-EFGH");
    if (*scritto != *atteso)
        throw ErroreProtocollo(
            "il codice non coincide con quello del gruppo di questo dispositivo: controlla su un altro dispositivo "
            "del gruppo");
    co_await _segnaConfermato();
    _emetti(std::make_shared<EvStato>());
}

// Owners may confirm any pairing; others only one naming their own e-mail, so a pairing with no
// person needs an owner.
bool Motore::puoConfermare(const Abbinamento& a) const {
    if (sonoTitolare()) return true;
    const std::optional<std::string> mia = miaEmail();
    return a.persona && mia && *a.persona == *mia;
}

QCoro::Task<void> Motore::approvaAbbinamento(Abbinamento a) {
    if (!puoConfermare(a))
        throw ErroreProtocollo("questo abbinamento lo conferma un titolare o " + a.persona.value_or("null"));
    if (a.scaduto(adesso()))
        throw ErroreProtocollo("abbinamento scaduto: nessuno l'ha confermato in tempo, va chiesto di nuovo");
    const bool host = a.tipoAbbinamento == "host";
    Json d = Json::object();
    d["pub"] = a.pub;
    d["nome"] = a.nome;
    // Host pairings carry no platform.
    if (!host) d["piattaforma"] = a.piattaforma;
    if (a.persona) d["persona"] = *a.persona;
    d["creato"] = adesso();
    co_await _pubblica(host ? "host+" : "dispositivo+", std::move(d));
    // The pending pairing is dropped only after publishing succeeded.
    abbinamenti.erase(a.id);
}

}  // namespace olmavanti

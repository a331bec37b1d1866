// Key requests from the agents: checks, the item lookup, automatic answers under a lasting
// permission, the person's decision, sealed answers, permissions, deposits and their refresh.
#include <sodium.h>

#include <QLoggingCategory>
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/motore/motore.h"
#include "core/motore/richieste.h"
#include "core/stato/stato.h"
#include "core/vault/vault.h"
#include "piattaforma/archivio_app.h"
#include "piattaforma/memoria.h"

namespace olmavanti {

Q_DECLARE_LOGGING_CATEGORY(logMotore)

namespace {

// How far from now a request's "creata" may be, either way.
constexpr std::int64_t kEtaMassima = 300;

const char* const kVaultBloccato = "vault bloccato su questo dispositivo";
const char* const kScaduta = "la richiesta è scaduta: l'agente deve chiedere di nuovo";

// The item as a waiting request keeps it: the asked fields only, so that the rest of the item
// does not stay in memory for as long as the request waits; and its notes while they are still
// to be shown as the item's explanation (the notification and the card show them).
// A custom field of another item, set (or replaced in place) in `out`.
void mettiCampo(Voce& out, const std::pair<std::string, Cifrato>& campo) {
    for (auto& c : out.campi)
        if (c.first == campo.first) {
            c.second = campo.second;
            return;
        }
    out.campi.push_back(campo);
}

Voce soloCampiChiesti(const Voce& v, const std::vector<std::string>& chiesti, bool spiegazione) {
    Voce out;
    if (spiegazione) out.note = v.note;
    out.id = v.id;
    out.nome = v.nome;
    out.revisione = v.revisione;
    out.organizzazione = v.organizzazione;
    out.raccolte = v.raccolte;
    out.chiave = v.chiave;
    out.chiavePropria = v.chiavePropria;
    for (const std::string& f : chiesti) {
        if (f == "username")
            out.username = v.username;
        else if (f == "password")
            out.password = v.password;
        else if (f == "uri")
            out.uri = v.uri;
        else if (f == "notes")
            out.note = v.note;
        else if (f == "totp")
            out.totp = v.totp;
        else if (f == "*")
            for (const auto& c : v.campi) mettiCampo(out, c);
        else
            for (const auto& c : v.campi)
                if (c.first == f) mettiCampo(out, c);
    }
    return out;
}

bool contiene409(const std::exception& e) {
    return std::string_view(e.what()).find("409") != std::string_view::npos;
}

[[noreturn]] void malformata(const char* dove, const char* campo, const char* atteso) {
    throw ErroreProtocollo(std::string(dove) + " non valida: «" + campo + "» deve essere " + atteso);
}

const std::string& testo(const Json& j, const char* dove, const char* campo) {
    auto it = j.find(campo);
    if (it == j.end() || !it->is_string()) malformata(dove, campo, "un testo");
    return it->get_ref<const std::string&>();
}

std::optional<std::string> testoFacoltativo(const Json& j, const char* dove, const char* campo) {
    auto it = j.find(campo);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) malformata(dove, campo, "un testo o assente");
    return it->get<std::string>();
}

std::int64_t intero(const Json& j, const char* dove, const char* campo) {
    auto it = j.find(campo);
    if (it == j.end() || !it->is_number_integer()) malformata(dove, campo, "un intero");
    return it->get<std::int64_t>();
}

std::string unisci(const std::vector<std::string>& parti, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parti.size(); ++i) {
        if (i) out += sep;
        out += parti[i];
    }
    return out;
}

bool haCampo(const std::vector<std::string>& campi, std::string_view c) {
    return std::find(campi.begin(), campi.end(), c) != campi.end();
}

std::string idCasuale() {
    unsigned char b[12];
    randombytes_buf(b, sizeof b);
    return b64u(std::span<const unsigned char>(b, sizeof b));
}

// The values an answer carries, opened into `area`: the item's values and, when asked, the
// current one-time code ("" when the item has no secret for it).
Voce::ValoriAperti valoriDaInviare(const Voce& voce, const std::vector<std::string>& campi, AreaGuardata& area) {
    Voce::ValoriAperti valori = voce.apriValori(campi, area);
    if (!haCampo(campi, "totp")) return valori;
    std::string_view codice;
    if (const std::optional<std::string_view> segreto = voce.apriTotpIn(area)) {
        if (std::optional<std::string> c = totpDalSegreto(*segreto)) {
            const std::span<unsigned char> pezzo = area.prendi(c->size());
            std::copy(c->begin(), c->end(), pezzo.begin());
            codice = {reinterpret_cast<const char*>(pezzo.data()), pezzo.size()};
            cancellaTesto(*c);
        }
    }
    for (auto& [n, v] : valori)
        if (n == "totp") {
            v = codice;
            return valori;
        }
    valori.emplace_back("totp", codice);
    return valori;
}

void scriviCampi(ScritturaJson& w, const Voce::ValoriAperti& valori) {
    w.inizio();
    for (const auto& [n, v] : valori) {
        w.chiave(n);
        w.testo(v);
    }
    w.fine();
}

// A lasting permission covers the asked fields only when it was given for all of them: a
// one-time code is never part of one (deposits cannot hold it).
bool copreICampi(const Permesso& permesso, const std::vector<std::string>& campi) {
    return std::all_of(campi.begin(), campi.end(), [&](const std::string& c) { return haCampo(permesso.campi, c); });
}

}  // namespace

// ---- the engine ----

QCoro::Task<void> Motore::_suRichiesta(const Json& m) {
    auto b = m.find("busta");
    if (b == m.end() || !b->is_object()) malformata("richiesta", "busta", "un oggetto");
    std::optional<std::string> firmaToken = testoFacoltativo(m, "richiesta", "firma_token");
    const std::int64_t scade = intero(m, "richiesta", "scade");
    std::optional<std::string> hostNome = testoFacoltativo(m, "richiesta", "host_nome");
    co_await _nuovaRichiesta(*b, std::move(firmaToken), scade, std::move(hostNome));
}

QCoro::Task<void> Motore::_nuovaRichiesta(Json busta, std::optional<std::string> firmaToken, std::int64_t scade,
                                          std::optional<std::string> hostNome) {
    auto vivo = _vivo;
    // 1-2. A request already pending or decided here is a repeated delivery.
    const Json dati = p.apri(busta, "richiesta");
    const std::string id = testo(dati, "richiesta", "id");
    if (richieste.count(id) || richiesteDecise.count(id)) co_return;
    // 3-4. Only a paired computer, only what this device's person may approve and the computer may ask.
    const std::string host = busta.value("chiave", "");
    if (!stato->hostAbbinati().contiene(host)) co_return;
    const std::string voce = testo(dati, "richiesta", "voce");
    const std::optional<std::string> mia = miaEmail();
    if (!stato->puoApprovare(mia, voce) || !stato->hostPuoChiedere(host, voce)) co_return;
    // 5. The session is the same computer's.
    const Json sessione = dati.contains("sessione") && dati["sessione"].is_object() ? dati["sessione"] : Json::object();
    const Json datiSessione = p.apri(sessione, "sessione");
    if (sessione.value("chiave", Json()) != host || datiSessione.value("host", Json()) != host)
        throw ErroreProtocollo("sessione non firmata dal suo host");
    // 6. Neither stale nor from the future.
    const std::int64_t creata = intero(dati, "richiesta", "creata");
    if (!entroScarto(adesso(), creata, kEtaMassima)) co_return;
    // 7. The token proof, when the agent asks with a token.
    const std::optional<std::string> tokenFirmaPub = testoFacoltativo(dati, "richiesta", "token_firma_pub");
    if (tokenFirmaPub) {
        try {
            p.verificaFirmaToken(busta, *tokenFirmaPub, firmaToken.value_or(std::string()));
        } catch (const std::exception&) {
            throw ErroreProtocollo("prova del token non valida");
        }
    }
    // 8.
    auto r = std::make_shared<RichiestaInArrivo>();
    r->cpuArrivo = cpuFrame;  // no wait since the frame arrived
    auto c = dati.find("campi");
    if (c == dati.end() || !c->is_array()) malformata("richiesta", "campi", "una lista di testi");
    for (const Json& x : *c) {
        if (!x.is_string()) malformata("richiesta", "campi", "una lista di testi");
        r->campi.push_back(x.get<std::string>());
    }
    // 9. The item, and what it lacks.
    try {
        if (eVoceNomi(voce)) {
            r->voceTrovata = _catalogo(voce, host);
        } else {
            if (!vault || !vault->credenziali) throw ErroreVault(kVaultBloccato);
            r->voceTrovata = vault->trova(voce, progettoDellaVoce(voce), !sonoTitolare());
        }
    } catch (const ErroreVault& e) {
        r->voceTrovata.reset();
        r->problema = (!vault || !vault->credenziali) ? std::string(kVaultBloccato) : std::string(e.what());
    }
    if (r->voceTrovata) {
        const Voce& v = *r->voceTrovata;
        std::vector<std::string> mancano;
        for (const std::string& f : r->campi) {
            if (f == "totp") {
                if (!v.haTotp()) mancano.push_back("totp");
            } else if (f == "*") {
                if (v.campi.empty()) mancano.push_back("campi personalizzati");
            } else if (!v.haCampo(f)) {
                mancano.push_back(f);
            }
        }
        if (!mancano.empty()) r->problema = "la voce «" + v.nome + "» non ha: " + unisci(mancano, ", ");
        if (!stato->puoApprovare(mia, v.nome) || !stato->hostPuoChiedere(host, v.nome))
            r->problema = "la voce trovata «" + v.nome + "» è fuori dai progetti di chi chiede o di chi approva";
    }
    // 10-11.
    r->id = id;
    r->host = host;
    // The signed name in the ledger names the computer; the relay's own name for it is only a hint.
    if (const Host* h = stato->hostAbbinati().trova(host); h && h->nome.is_string()) {
        r->hostNome = h->nome.get<std::string>();
    } else {
        r->hostNome = host.substr(0, 8);
    }
    r->hostCodice = codiceAbbinamento(host);
    if (hostNome && *hostNome != r->hostNome) r->hostNomePostino = *hostNome;
    r->voce = voce;
    r->motivo = testo(dati, "richiesta", "motivo");
    const std::string idSessione = testo(datiSessione, "sessione", "id");
    r->bustaPub = testo(datiSessione, "sessione", "pub");
    r->etichetta = testoFacoltativo(datiSessione, "sessione", "etichetta").value_or(idSessione);
    r->tokenFirmaPub = tokenFirmaPub;
    r->scade = scade;
    // 12.
    if (r->voceTrovata) {
        r->daSpiegare = !vociSpiegate.count(r->voceTrovata->nome);
        if (const std::string* l = stato->limiti().trova(r->voceTrovata->nome)) r->limite = *l;
    }
    // 13. A lasting permission that already covers the request (and every field it asks for);
    //     only in a group whose code was confirmed here: the ledger of a group the relay chose
    //     could grant anything.
    std::optional<Permesso> permesso;
    if (r->voceTrovata && !r->problema && gruppoConfermato()) {
        std::optional<std::string_view> sessioneKey, tokenKey;
        if (r->tokenFirmaPub)
            tokenKey = *r->tokenFirmaPub;
        else
            sessioneKey = r->bustaPub;
        if (const Permesso* x = stato->trovaPermesso(r->voceTrovata->nome, host, sessioneKey, tokenKey);
            x && copreICampi(*x, r->campi))
            permesso = *x;
    }
    // 14. Answered at once, never shown.
    if (permesso) {
        richiesteDecise.insert(id);
        try {
            std::vector<std::string> campi = permesso->campi;
            for (const std::string& f : r->campi)
                if (!haCampo(campi, f)) campi.push_back(f);
            co_await _deposita(permesso->id, *r->voceTrovata, permesso->bustaPub, std::move(campi));
            if (!*vivo) co_return;
            // Named arguments: g++ 12 mishandles a temporary handed to a coroutine from a coroutine.
            const Scelta unaVolta{"una-volta", 0};
            const std::optional<std::string> nota = "permesso già dato (" + permesso->modo + ")";
            co_await _rispondi(r, unaVolta, nota);
            if (!*vivo) co_return;
            _emetti(std::make_shared<EvAutomatica>());
        } catch (const std::exception& e) {
            if (!contiene409(e)) throw;
        }
        co_return;
    }
    // 15. The request waits for a person, holding only what it asks for.
    if (r->voceTrovata) r->voceTrovata = soloCampiChiesti(*r->voceTrovata, r->campi, r->daSpiegare);
    richieste[id] = r;
    _emetti(std::make_shared<EvRichiesta>(r));
    if (r->voceTrovata && vociSpiegate.insert(r->voceTrovata->nome).second) {
        const Json lista(std::vector<std::string>(vociSpiegate.begin(), vociSpiegate.end()));
        const QString testo = QString::fromStdString(lista.dump());
        co_await archivio->scrivi(QStringLiteral("voci_spiegate"), testo);
    }
}

void Motore::vaultBloccato() {
    bool cambiato = false;
    for (auto& [id, r] : richieste) {
        if (!r->voceTrovata) continue;
        r->voceTrovata.reset();
        r->problema = kVaultBloccato;
        cambiato = true;
    }
    if (cambiato) _emetti(std::make_shared<EvStato>());
}

QCoro::Task<bool> Motore::decidi(std::string id, Scelta scelta) {
    auto vivo = _vivo;
    auto it = richieste.find(id);
    if (it == richieste.end()) co_return false;
    const std::shared_ptr<const RichiestaInArrivo> r = it->second;
    // Whatever a screen or a notification still shows, an expired request is over.
    if (r->scaduta(adesso())) {
        richieste.erase(it);
        richiesteDecise.insert(id);
        _emetti(std::make_shared<EvGestita>(id));
        _emetti(std::make_shared<EvStato>());
        throw ErroreProtocollo(kScaduta);
    }
    if (!r->ammessa(scelta)) throw ErroreProtocollo("scelta non ammessa per questa voce");
    std::exception_ptr errore;
    bool perso = false;
    try {
        co_await _rispondi(r, scelta);
    } catch (const ErroreProtocollo& e) {
        if (contiene409(e))
            perso = true;
        else
            errore = std::current_exception();
    } catch (...) {
        errore = std::current_exception();
    }
    if (!*vivo) co_return false;
    richieste.erase(id);
    richiesteDecise.insert(id);
    _emetti(std::make_shared<EvStato>());
    if (errore) std::rethrow_exception(errore);
    co_return !perso;
}

namespace {
// Who answers from this device, as the agent is told: the person's name, else the e-mail, else
// the device's own name (a device that left the group can still refuse).
std::string _chiDecide(const Motore& m) {
    if (const Persona* io = m.stato->personaDi(m.io->pub())) return io->nome.value_or(io->email);
    return m.nome;
}
}  // namespace

QCoro::Task<void> Motore::_rispondi(std::shared_ptr<const RichiestaInArrivo> r, Scelta scelta,
                                    std::optional<std::string> nota) {
    auto vivo = _vivo;
    const Json notaJson = nota ? Json(*nota) : Json(nullptr);
    // 1. A refusal reads nothing from the vault and seals nothing.
    if (scelta.modo == "rifiuta") {
        Json d = Json::object();
        d["richiesta"] = r->id;
        d["esito"] = "negata";
        d["modo"] = nullptr;
        d["nota"] = notaJson;
        d["creata"] = adesso();
        // Added members, so that the agent learns who decided and why at once.
        const std::string chi = _chiDecide(*this);
        d["da"] = chi;
        d["perche"] = r->problema ? *r->problema : "rifiutata da " + chi;
        Json corpo = Json::object();
        corpo["busta"] = p.busta("risposta", d, *io);
        co_await _post("/v1/risposte", std::move(corpo));
        co_return;
    }
    if (!r->voceTrovata) throw ErroreProtocollo("scelta non ammessa per questa voce");
    const Voce& voce = *r->voceTrovata;
    // A choice that outlives one use gets its permission and, for a token, the token.
    std::optional<std::string> permesso;
    Json scade = nullptr;
    Json soggetto = Json::object();
    Segreto token;
    const std::int64_t ora = adesso();
    if (scelta.modo != "una-volta") {
        permesso = idCasuale();
        if (scelta.aMinuti()) scade = ora + std::int64_t{scelta.minuti} * 60;
        if (scelta.conToken()) {
            token = p.tokenNuovo();
            const auto [bustaPub, firmaPub] = p.tokenPubbliche(token.vista());
            soggetto["tipo"] = "token";
            soggetto["firma_pub"] = firmaPub;
            soggetto["busta_pub"] = bustaPub;
        } else {
            soggetto["tipo"] = "sessione";
            soggetto["busta_pub"] = r->bustaPub;
            soggetto["firma_pub"] = nullptr;
        }
    }
    // The values are opened and sealed here, with no wait in between: they are wiped before
    // anything is published or posted.
    std::string sigillo;
    {
        AreaGuardata::Uso area(_area);
        const Voce::ValoriAperti valori = valoriDaInviare(voce, r->campi, *area);
        const std::string_view tokenTesto = token.empty() ? std::string_view() : b64uIn(token.vista(), *area);
        const std::span<const unsigned char> testo = testoJsonIn(*area, [&](ScritturaJson& w) {
            w.inizio();
            w.chiave("richiesta");
            w.testo(r->id);
            w.chiave("campi");
            scriviCampi(w, valori);
            if (!token.empty()) {
                w.chiave("token");
                w.testo(tokenTesto);
            }
            w.fine();
        });
        sigillo = p.sigillaTesto(testo, r->bustaPub);
    }
    token = Segreto();
    // A lasting choice is recorded in the ledger and deposited before the answer goes.
    if (permesso) {
        std::vector<std::string> campi;
        for (const std::string& f : r->campi)
            if (f != "totp") campi.push_back(f);
        Json d = Json::object();
        d["id"] = *permesso;
        d["voce"] = voce.nome;
        d["host"] = r->host;
        d["modo"] = scelta.modo;
        d["soggetto"] = soggetto;
        d["scade"] = scade;
        d["creato"] = ora;
        d["motivo"] = r->motivo;
        d["richiesta"] = r->id;
        d["campi"] = campi;
        co_await _pubblica("permesso+", std::move(d));
        if (!*vivo) co_return;
        std::string sigillaA = soggetto["busta_pub"].get<std::string>();
        co_await _deposita(*permesso, voce, std::move(sigillaA), r->campi);
        if (!*vivo) co_return;
    }
    // The answer, with the values sealed above.
    Json d = Json::object();
    d["richiesta"] = r->id;
    d["esito"] = "approvata";
    d["modo"] = scelta.modo;
    d["permesso"] = permesso ? Json(*permesso) : Json(nullptr);
    d["voce"] = voce.nome;
    d["scade"] = scade;
    d["nota"] = notaJson;
    d["sigillo"] = sigillo;
    d["creata"] = adesso();
    d["da"] = _chiDecide(*this);
    Json corpo = Json::object();
    corpo["busta"] = p.busta("risposta", d, *io);
    std::string perso;
    try {
        co_await _post("/v1/risposte", std::move(corpo));
    } catch (const ErroreProtocollo& e) {
        // 6. Another device answered first: the permission recorded for this answer goes.
        if (!permesso || !contiene409(e)) throw;
        perso = e.what();
    }
    if (perso.empty() || !*vivo) co_return;
    try {
        co_await revoca(*permesso);
    } catch (const std::exception& e) {
        qCWarning(logMotore).noquote() << "permesso" << QString::fromStdString(*permesso)
                                       << "non revocato:" << e.what();
        if (*vivo) _emetti(std::make_shared<EvErrore>("revoca del permesso " + *permesso + ": " + e.what()));
    }
    throw ErroreProtocollo(perso);
}

QCoro::Task<void> Motore::_deposita(std::string permesso, Voce voce, std::string bustaPub,
                                    std::vector<std::string> campi) {
    auto vivo = _vivo;
    // Never a one-time code: a deposit outlives it. Opened and sealed with no wait in between.
    std::string sigillo;
    {
        AreaGuardata::Uso area(_area);
        const Voce::ValoriAperti valori = voce.apriValori(campi, *area);
        const std::span<const unsigned char> testo = testoJsonIn(*area, [&](ScritturaJson& w) {
            w.inizio();
            w.chiave("permesso");
            w.testo(permesso);
            w.chiave("voce");
            w.testo(voce.nome);
            w.chiave("campi");
            scriviCampi(w, valori);
            w.fine();
        });
        sigillo = p.sigillaTesto(testo, bustaPub);
    }
    Json d = Json::object();
    d["permesso"] = permesso;
    d["voce"] = voce.nome;
    d["busta_pub"] = bustaPub;
    d["sigillo"] = sigillo;
    d["revisione_voce"] = voce.revisione;
    d["creato"] = adesso();
    // 3.
    Json busta = p.busta("deposito", d, *io);
    co_await _post("/v1/depositi", std::move(busta));
    if (!*vivo) co_return;
    // 4.
    revisioniDepositate[permesso] = voce.revisione;
    Json mappa = Json::object();
    for (const auto& [k, v] : revisioniDepositate) mappa[k] = v;
    const QString testo = QString::fromStdString(mappa.dump());
    co_await archivio->scrivi(QStringLiteral("revisioni_depositate"), testo);
}

QCoro::Task<Campi> Motore::_valori(Voce voce, std::vector<std::string> campi) {
    AreaGuardata area(1024);
    Campi valori;
    for (const auto& [n, v] : valoriDaInviare(voce, campi, area)) valori.imposta(n, std::string(v));
    co_return valori;
}

Voce Motore::_catalogo(const std::string& voce, const std::string& host) const {
    if (!vault || !vault->credenziali) throw ErroreVault(kVaultBloccato);
    const std::optional<std::string> progetto = progettoDellaVoce(voce);
    const bool titolare = sonoTitolare();
    const std::optional<std::string> mia = miaEmail();
    const std::string catalogo = catalogoNomi(vault->voci, [&](const Voce& v) {
        if (!titolare && !v.organizzazione) return false;
        if (progetto && progettoDellaVoce(v.nome) != progetto) return false;
        return stato->puoApprovare(mia, v.nome) && stato->hostPuoChiedere(host, v.nome);
    });
    return voceDelCatalogo(voce, catalogo);
}

QCoro::Task<void> Motore::aggiornaVault() {
    auto vivo = _vivo;
    if (!vault || !vault->credenziali) co_return;
    try {
        co_await vault->sincronizza();
        if (!*vivo) co_return;
        restituisciMemoria();
        // The permissions are copied: the state may be replaced while a deposit is posted. Not
        // one deposit for a group whose code was never confirmed here.
        std::vector<Permesso> attivi;
        if (gruppoConfermato())
            for (const Permesso* x : stato->permessiAttivi()) attivi.push_back(*x);
        for (const Permesso& x : attivi) {
            if (!stato->puoApprovare(miaEmail(), x.voce)) continue;
            std::optional<Voce> trovata;
            if (eVoceNomi(x.voce)) {
                if (x.host != "*") trovata = _catalogo(x.voce, x.host);
            } else {
                for (const Voce& v : vault->voci)
                    if (v.nome == x.voce) {
                        trovata = v;
                        break;
                    }
            }
            if (!trovata) continue;
            auto dep = revisioniDepositate.find(x.id);
            if (dep != revisioniDepositate.end() && dep->second == trovata->revisione) continue;
            co_await _deposita(x.id, *trovata, x.bustaPub, x.campi);
            if (!*vivo) co_return;
        }
        _emetti(std::make_shared<EvStato>());
    } catch (const std::exception& e) {
        if (*vivo) _emetti(std::make_shared<EvErrore>(std::string("vault: ") + e.what()));
    }
}

}  // namespace olmavanti

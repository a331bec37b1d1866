// The ledger rules: every entry is checked whole before its first change to the state.
#include <QString>
#include <algorithm>
#include <limits>

#include "core/stato/stato.h"
#include "core/stato/testi.h"

namespace olmavanti {

namespace {

// Every rule failure leaves through ErroreProtocollo, which aborts the entry before any change to
// the state.
[[noreturn]] void rifiuta(const std::string& messaggio) {
    throw ErroreProtocollo(messaggio);
}

// A field of the wrong JSON type where the rules give no message of their own.
[[noreturn]] void malformata(std::string_view campo, std::string_view atteso) {
    // Builds the message `voce del registro malformata: "campo" atteso` from the two arguments.
    rifiuta("voce del registro malformata: \"" + std::string(campo) + "\" " + std::string(atteso));
}

const Json* campo(const Json& dati, const char* nome) {
    auto it = dati.find(nome);
    return it == dati.end() ? nullptr : &*it;
}

// Absent and JSON null are treated alike throughout the rules.
bool vuoto(const Json* v) {
    return !v || v->is_null();
}

// The value, or null when absent.
Json comeEra(const Json* v) {
    return v ? *v : Json(nullptr);
}

// An object field where absent or null counts as an empty object.
const Json& oggetto(const Json& dati, const char* nome) {
    // The shared static empty object lets the function return a reference even when the field is
    // missing.
    static const Json vuotoOggetto = Json::object();
    const Json* v = campo(dati, nome);
    if (vuoto(v)) return vuotoOggetto;
    if (!v->is_object()) malformata(nome, "deve essere un oggetto");
    return *v;
}

// Text, null or absent; a text longer than `massimo` (when given) fails with `messaggio`.
std::optional<std::string> testoOpzionale(const Json* v, std::size_t massimo, const char* messaggio) {
    // Length is measured with lunghezzaTesto. A non-string and an over-long text both fail with
    // the caller's message.
    if (vuoto(v)) return std::nullopt;
    if (!v->is_string() || lunghezzaTesto(v->get_ref<const std::string&>()) > massimo) rifiuta(messaggio);
    return v->get<std::string>();
}

// A required text field where the rules give no message for another type.
const std::string& testoRichiesto(const Json& dati, const char* nome) {
    const Json* v = campo(dati, nome);
    if (!v || !v->is_string()) malformata(nome, "deve essere testo");
    return v->get_ref<const std::string&>();
}

// Same test as the permission reader: unsigned values above INT64_MAX are refused so
// get<std::int64_t>() stays exact.
bool interoInt64(const Json& v) {
    return v.is_number_integer() &&
           (v.is_number_unsigned()
                ? v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                : true);
}

}  // namespace

// --- opening (stateless: also run ahead on worker threads) ---

Stato::Aperta Stato::_apri(const Protocollo& protocollo, const Json& busta) {
    // All errors are caught into `a.errore` instead of thrown, so opening can run on worker
    // threads. The error is raised later by `_applicaAperta` on the applying thread.
    Aperta a;
    try {
        a.dati = protocollo.apri(busta);
        const Json* tipo = campo(busta, "tipo");
        a.tipoTesto = tipo && tipo->is_string();
        if (tipo && !a.tipoTesto) malformata("tipo", "deve essere testo");
        // An absent `tipo` becomes the text "null" with `tipoTesto` false. That is refused as a
        // first entry, and later it falls to "tipo sconosciuto nel registro: null".
        a.tipo = a.tipoTesto ? tipo->get<std::string>() : std::string("null");
        // A missing `chiave` makes `at` throw a JSON exception, which is caught at the handler
        // below.
        a.chiave = testoDi(busta.at("chiave"));
    } catch (const ErroreProtocollo& e) {
        a.errore = e.messaggio();
    } catch (const std::exception& e) {  // the JSON decoder's own error
        a.errore = e.what();
    }
    return a;
}

Json Stato::applica(const Json& busta) {
    return _applicaAperta(_apri(protocollo(), busta));
}

// The first entry ever applied must be the genesis. After that, each known type goes to its own
// handler, and any other type is refused.
Json Stato::_applicaAperta(Aperta a) {
    if (a.errore) rifiuta(*a.errore);
    const std::string& t = a.tipo;
    if (!_genesi) {
        if (!a.tipoTesto || t != "gruppo.genesi") rifiuta("il registro deve iniziare con la genesi");
        _applicaGenesi(a);
    } else if (t == "gruppo.genesi") {
        rifiuta("genesi già presente");
    } else if (t == "persona+") {
        _personaPiu(a);
    } else if (t == "persona-") {
        _personaMeno(a);
    } else if (t == "ambito+") {
        _ambitoPiu(a);
    } else if (t == "ambito-") {
        _ambitoMeno(a);
    } else if (t == "dispositivo+") {
        _dispositivoPiu(a);
    } else if (t == "dispositivo-") {
        _dispositivoMeno(a);
    } else if (t == "host+") {
        _hostPiu(a);
    } else if (t == "host-") {
        _hostMeno(a);
    } else if (t == "permesso+") {
        _permessoPiu(a);
    } else if (t == "permesso-") {
        _permessoMeno(a);
    } else if (t == "limite") {
        _limite(a);
    } else {
        rifiuta("tipo sconosciuto nel registro: " + t);
    }
    // The opened payload is handed back to the caller once the entry has been applied.
    return std::move(a.dati);
}

// --- signer and owner checks ---

const Persona& Stato::_firmatario(const std::string& chiave) const {
    // The signing key must belong to a current device, and `persona()` must still return the
    // device's owner.
    const Dispositivo* d = _dispositivi.trova(chiave);
    if (!d) rifiuta("firmata da un dispositivo che non fa parte del gruppo");
    const Persona* p = persona(d->persona);
    if (!p) rifiuta("firmata da un dispositivo di una persona tolta o scaduta");
    return *p;
}

const Persona& Stato::_soloTitolare(const std::string& chiave) const {
    const Persona& p = _firmatario(chiave);
    if (p.ruolo != "titolare") rifiuta("solo un dispositivo del titolare può farlo");
    return p;
}

// An absent or null `persona` means the signer. Only a titolare may name someone else, and the
// named email must still resolve through `persona()`.
std::string Stato::_proprietario(const Persona& firmatario, const Json& dati) const {
    const Json* v = campo(dati, "persona");
    std::string candidato = vuoto(v) ? firmatario.email : normEmail(*v);
    if (candidato != firmatario.email && firmatario.ruolo != "titolare")
        rifiuta("un collega aggiunge dispositivi e computer solo per sé");
    if (!persona(candidato)) rifiuta("persona sconosciuta o scaduta: " + candidato);
    return candidato;
}

// A key once recorded in `_chiavi` stays bound to its person and use. Removing a device or host
// does not clear that record, so the key can come back only for the same person and the same type.
void Stato::_controllaChiave(const std::string& pub, std::string_view tipo, const std::string& email) const {
    const ChiaveRegistrata* c = _chiavi.trova(pub);
    if (c && (c->tipo != tipo || c->persona != email))
        rifiuta("questa chiave era già di " + c->persona +
                ": per un'altra persona o un altro uso serve una chiave nuova");
}

void Stato::_registraChiave(const std::string& pub, std::string_view tipo, const std::string& email) {
    _controllaChiave(pub, tipo, email);
    // Only the first registration is stored; a later matching one leaves the record as it was.
    if (!_chiavi.contiene(pub)) _chiavi.metti(pub, ChiaveRegistrata{email, std::string(tipo)});
}

// --- the entry types ---

void Stato::_applicaGenesi(const Aperta& a) {
    const Json& d = a.dati;
    const Json& disp = oggetto(d, "dispositivo");
    const Json* pub = campo(disp, "pub");
    // The genesis device's `pub` must equal the signing key, so the genesis signs for itself.
    if (!pub || !pub->is_string() || pub->get_ref<const std::string&>() != a.chiave)
        rifiuta("la genesi va firmata dal suo dispositivo");
    if (_genesiFissata && a.chiave != *_genesiFissata) rifiuta("genesi diversa da quella fissata");
    const Json& pers = oggetto(d, "persona");
    const Json* email = campo(pers, "email");
    // With no email, the owner's email is `normEmail("titolare")`.
    const std::string e = vuoto(email) ? normEmail(std::string_view("titolare")) : normEmail(*email);
    const Json* nome = campo(d, "nome");
    if (!vuoto(nome) && !nome->is_string()) malformata("nome", "deve essere testo");
    const Json* nomePersona = campo(pers, "nome");
    if (!vuoto(nomePersona) && !nomePersona->is_string()) malformata("persona.nome", "deve essere testo");

    Persona p;
    p.email = e;
    // `persona.nome` takes precedence over the group `nome` as the owner's name.
    if (!vuoto(nomePersona))
        p.nome = nomePersona->get<std::string>();
    else if (!vuoto(nome))
        p.nome = nome->get<std::string>();
    p.ruolo = "titolare";
    p.creato = comeEra(campo(d, "creato"));
    Dispositivo dv;
    dv.pub = a.chiave;
    dv.nome = comeEra(campo(disp, "nome"));
    dv.piattaforma = comeEra(campo(disp, "piattaforma"));
    dv.creato = p.creato;
    dv.persona = e;

    // State changes start only here, after every check has passed.
    _genesi = a.chiave;
    _persone.metti(e, std::move(p));
    _dispositivi.metti(a.chiave, std::move(dv));
    _chiavi.metti(a.chiave, ChiaveRegistrata{e, "dispositivo"});
}

// Also used to change an existing person: `metti` keeps the person's place but replaces the whole
// record. Fields not given in this entry, such as an earlier `scade`, are lost.
void Stato::_personaPiu(const Aperta& a) {
    const Json& d = a.dati;
    _soloTitolare(a.chiave);
    const Json* emailV = campo(d, "email");
    const std::string email = normEmail(emailV ? *emailV : Json(nullptr));
    const Json* ruoloV = campo(d, "ruolo");
    if (!vuoto(ruoloV) && !ruoloV->is_string()) malformata("ruolo", "deve essere testo");
    const std::string ruolo = vuoto(ruoloV) ? "collega" : ruoloV->get<std::string>();
    if (ruolo != "titolare" && ruolo != "collega") rifiuta("ruolo non valido");
    const Json* ambitiV = campo(d, "ambiti");
    if (!vuoto(ambitiV) && !ambitiV->is_array()) rifiuta("progetti non validi");
    std::vector<QString> nomi;
    if (!vuoto(ambitiV)) {
        for (const Json& x : *ambitiV) {
            const std::string n = nomeAmbito(x);
            nomi.push_back(QString::fromStdString(n));
        }
    }
    // Sorting then unique removes duplicates; for example, ["b","a","b"] becomes ["a","b"].
    std::sort(nomi.begin(), nomi.end());  // UTF-16 code units
    nomi.erase(std::unique(nomi.begin(), nomi.end()), nomi.end());
    if (ruolo == "collega") {
        const Persona* ora = _persone.trova(email);
        // Turning the only registered titolare into a collega is refused, like removing them.
        if (ora && ora->ruolo == "titolare" && _titolariRegistrati() == 1) rifiuta("non si toglie l'ultimo titolare");
    }
    const Json* scadeV = campo(d, "scade");
    if (!vuoto(scadeV) && !interoInt64(*scadeV)) rifiuta("scadenza non valida");
    if (ruolo == "titolare" && !vuoto(scadeV)) rifiuta("un titolare non scade");
    std::optional<std::string> nome = testoOpzionale(campo(d, "nome"), 80, "nome non valido");

    Persona p;
    p.email = email;
    p.nome = std::move(nome);
    p.ruolo = ruolo;
    // A titolare keeps no project list; only a collega's projects are stored.
    if (ruolo == "collega")
        for (const QString& n : nomi) p.ambiti.push_back(n.toStdString());
    if (!vuoto(scadeV)) p.scade = scadeV->get<std::int64_t>();
    p.creato = comeEra(campo(d, "creato"));
    p.da = a.chiave;
    _persone.metti(email, std::move(p));
}

void Stato::_personaMeno(const Aperta& a) {
    const Json& d = a.dati;
    _soloTitolare(a.chiave);
    const Json* emailV = campo(d, "email");
    const std::string email = normEmail(emailV ? *emailV : Json(nullptr));
    const Persona* p = _persone.trova(email);
    if (!p) rifiuta("persona sconosciuta");
    if (p->ruolo == "titolare" && _titolariRegistrati() == 1) rifiuta("non si toglie l'ultimo titolare");
    const Dispositivo* mio = _dispositivi.trova(a.chiave);
    if (mio && mio->persona == email) rifiuta("un dispositivo non toglie la sua stessa persona");

    // Keys are collected first and removed afterwards, because `togli` may compact the maps and
    // must not run while they are being iterated.
    std::vector<std::string> via, viaHost;
    for (const auto& [pub, dv] : _dispositivi)
        if (dv.persona == email) via.push_back(pub);
    for (const auto& [pub, h] : _host)
        if (h.persona == email) viaHost.push_back(pub);
    _persone.togli(email);
    for (const auto& k : via) _dispositivi.togli(k);
    for (const auto& k : viaHost) _host.togli(k);
}

void Stato::_ambitoPiu(const Aperta& a) {
    const Json& d = a.dati;
    _soloTitolare(a.chiave);
    const Json* nomeV = campo(d, "nome");
    const std::string nome = nomeAmbito(nomeV ? *nomeV : Json(nullptr));
    const std::string prefisso = nome + "/";
    const Json* prefV = campo(d, "prefisso");
    // A given prefix must be a scalar that, after QString lowercasing, equals `nome` followed by
    // "/".
    if (!vuoto(prefV) &&
        (prefV->is_structured() || QString::fromStdString(testoDi(*prefV)).toLower().toStdString() != prefisso))
        rifiuta("il prefisso di un progetto è il suo nome: " + prefisso);
    std::optional<std::string> raccolta =
        testoOpzionale(campo(d, "raccolta"), 200, "raccolta o descrizione non valide");
    std::optional<std::string> descrizione =
        testoOpzionale(campo(d, "descrizione"), 200, "raccolta o descrizione non valide");

    Ambito am;
    am.nome = nome;
    am.prefisso = prefisso;
    am.raccolta = std::move(raccolta);
    am.descrizione = std::move(descrizione);
    am.creato = comeEra(campo(d, "creato"));
    // An existing project with the same name is replaced in place.
    _ambiti.metti(nome, std::move(am));
}

void Stato::_ambitoMeno(const Aperta& a) {
    const Json& d = a.dati;
    _soloTitolare(a.chiave);
    const Json* nomeV = campo(d, "nome");
    const std::string nome = nomeAmbito(nomeV ? *nomeV : Json(nullptr));
    if (!_ambiti.contiene(nome)) rifiuta("progetto sconosciuto");

    _ambiti.togli(nome);
    // Each person's list holds a name at most once, since `_personaPiu` deduplicates it. So
    // erasing the first match removes it completely.
    _persone.modificaTutti([&](Persona& p) {
        auto it = std::find(p.ambiti.begin(), p.ambiti.end(), nome);
        if (it != p.ambiti.end()) p.ambiti.erase(it);
    });
}

void Stato::_dispositivoPiu(const Aperta& a) {
    const Json& d = a.dati;
    const Persona& firmatario = _firmatario(a.chiave);
    const Json* pubV = campo(d, "pub");
    const std::string pub = _pub32(pubV ? *pubV : Json(nullptr));
    // A key that is still an active device or host is refused outright. A key left only in
    // `_chiavi` from an earlier removal is judged by `_controllaChiave`.
    if (_dispositivi.contiene(pub) || _host.contiene(pub)) rifiuta("chiave già nel gruppo");
    const std::string chi = _proprietario(firmatario, d);
    _controllaChiave(pub, "dispositivo", chi);

    Dispositivo dv;
    dv.pub = pub;
    dv.nome = comeEra(campo(d, "nome"));
    dv.piattaforma = comeEra(campo(d, "piattaforma"));
    dv.creato = comeEra(campo(d, "creato"));
    dv.da = a.chiave;
    dv.persona = chi;
    // `_controllaChiave` has already passed above, so this call only records a first registration.
    _registraChiave(pub, "dispositivo", chi);
    _dispositivi.metti(pub, std::move(dv));
}

void Stato::_dispositivoMeno(const Aperta& a) {
    const Json& d = a.dati;
    const Persona& firmatario = _firmatario(a.chiave);
    const std::string& pub = testoRichiesto(d, "pub");
    const Dispositivo* dv = _dispositivi.trova(pub);
    if (!dv) rifiuta("dispositivo sconosciuto");
    if (firmatario.ruolo != "titolare" && dv->persona != firmatario.email)
        rifiuta("un collega toglie solo i suoi dispositivi");
    if (eTitolare(dv->persona)) {
        int diTitolari = 0;
        // Counting stops at two. If the count is one, the device being removed is the titolare's
        // last, and the removal is refused.
        for (const auto& [k, x] : _dispositivi) {
            if (eTitolare(x.persona) && ++diTitolari > 1) break;
        }
        if (diTitolari == 1) rifiuta("non si toglie l'ultimo dispositivo del titolare");
    }
    _dispositivi.togli(pub);
}

void Stato::_hostPiu(const Aperta& a) {
    const Json& d = a.dati;
    const Persona& firmatario = _firmatario(a.chiave);
    const Json* pubV = campo(d, "pub");
    const std::string pub = _pub32(pubV ? *pubV : Json(nullptr));
    const ChiaveRegistrata* c = _chiavi.trova(pub);
    // A collega cannot take over a computer paired to someone else. A titolare passes this test,
    // but `_controllaChiave` below still refuses a different owner, with its own message.
    if (c && c->tipo == "host" && firmatario.ruolo != "titolare" && c->persona != firmatario.email)
        rifiuta("quel computer è già abbinato a un'altra persona");
    const std::string chi = _proprietario(firmatario, d);
    _controllaChiave(pub, "host", chi);

    Host h;
    h.pub = pub;
    h.nome = comeEra(campo(d, "nome"));
    h.creato = comeEra(campo(d, "creato"));
    h.da = a.chiave;
    h.persona = chi;
    _registraChiave(pub, "host", chi);
    // There is no existence check here, unlike devices, so pairing a computer again replaces its
    // record in place.
    _host.metti(pub, std::move(h));
}

void Stato::_hostMeno(const Aperta& a) {
    const Json& d = a.dati;
    const Persona& firmatario = _firmatario(a.chiave);
    const std::string& pub = testoRichiesto(d, "pub");
    const Host* h = _host.trova(pub);
    if (!h) rifiuta("computer sconosciuto");
    if (firmatario.ruolo != "titolare" && h->persona != firmatario.email)
        rifiuta("un collega scollega solo i suoi computer");
    _host.togli(pub);
}

void Stato::_permessoPiu(const Aperta& a) {
    const Persona& firmatario = _firmatario(a.chiave);
    Permesso p = _validaPermesso(a.dati);
    if (_permessi.contiene(p.id)) rifiuta("permesso già esistente");
    if (!puoApprovare(firmatario.email, p.voce)) rifiuta("questa persona non può dare permessi su questa voce");
    if (p.host == "*") {
        if (firmatario.ruolo != "titolare") rifiuta("solo il titolare dà permessi validi per qualunque computer");
    } else {
        if (!_host.contiene(p.host)) rifiuta("permesso per un computer non abbinato");
        if (!hostPuoChiedere(p.host, p.voce)) rifiuta("quel computer non può chiedere questa voce");
    }
    const std::string* limite = _limiti.trova(p.voce);
    // With no limit on the item, nothing is passed and `entroLimite` accepts. The limit in force
    // now is the one used.
    if (!entroLimite(p.modo, p.scade, p.creato, limite ? std::optional<std::string_view>(*limite) : std::nullopt))
        rifiuta("permesso oltre il limite della voce");

    p.chiave = a.chiave;
    // The id is copied before `p` is moved into the map.
    const std::string id = p.id;
    _permessi.metti(id, std::move(p));
}

void Stato::_permessoMeno(const Aperta& a) {
    const Persona& firmatario = _firmatario(a.chiave);
    const std::string& id = testoRichiesto(a.dati, "id");
    const Permesso* p = _permessi.trova(id);
    if (!p) rifiuta("permesso sconosciuto");
    if (!puoApprovare(firmatario.email, p->voce)) rifiuta("questa persona non può revocare permessi su questa voce");
    // Revoking leaves the permission in `_permessi` and records its id once, in order. A repeated
    // revocation is accepted and changes nothing.
    if (_revocatiIndice.insert(id).second) _revocati.push_back(id);
}

void Stato::_limite(const Aperta& a) {
    const Json& d = a.dati;
    _soloTitolare(a.chiave);
    const Json* voce = campo(d, "voce");
    if (!voce || !voce->is_string()) rifiuta("limite non valido");
    const Json* massimo = campo(d, "massimo");
    if (!massimo || !massimo->is_string()) rifiuta("limite non valido");
    const std::string& m = massimo->get_ref<const std::string&>();
    if (m != "una-volta" && m != "sessione-sempre" && m != "sempre" && !minutiDi(m)) rifiuta("limite non valido");
    // A new limit replaces the item's previous one. Permissions already in the ledger are not
    // checked again.
    _limiti.metti(voce->get<std::string>(), m);
}

}  // namespace olmavanti

#!/usr/bin/python3
"""The real application driven as a person with a screen reader would: through the accessibility
tree, on a virtual display, against the stand-in relay and vault.

Run inside a private D-Bus session with a Secret Service (accessibile_test.sh does that):
    accessibile_test.py BIN_DIR SEED_FILE OUT_DIR

Founds a group through the set-up screen, unlocks the vault (a wrong password first), opens every
section, confirms a pairing made by `chiave abbina` and approves a request made by `chiave chiedi`
from its card. Along the way it checks that every control on screen has a name and lies inside
the window (or inside something that scrolls), that each switch sits on its own label's row and
shows the stored value, and that the keyboard alone reaches the sections and the cards. It saves
a picture of the window at each step in OUT_DIR.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BIN, SEME, USCITE = sys.argv[1], sys.argv[2], sys.argv[3]
EMAIL = "io@olmavanti.test"
PASSWORD = "una master password lunga"

figli = []
errori = []


def avvia(argomenti, **kw):
    p = subprocess.Popen(argomenti, **kw)
    figli.append(p)
    return p


def fine():
    for p in reversed(figli):
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
    for p in reversed(figli):
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def attendi(condizione, secondi=20, passo=0.2, cosa="condizione"):
    limite = time.monotonic() + secondi
    while time.monotonic() < limite:
        v = condizione()
        if v:
            return v
        time.sleep(passo)
    raise AssertionError("non avvenuto in %ss: %s" % (secondi, cosa))


def verifica(cond, messaggio):
    if not cond:
        errori.append(messaggio)
        print("ERRORE:", messaggio, flush=True)


tmp = tempfile.mkdtemp(prefix="olmavanti-accessibile.")
os.makedirs(USCITE, exist_ok=True)
casa = os.path.join(tmp, "casa")
dati = os.path.join(casa, "dati")
os.makedirs(os.path.join(dati, "olmavanti"), mode=0o700)
os.makedirs(os.path.join(casa, "config"), mode=0o700)
amb = dict(os.environ)
amb.update({
    "XDG_DATA_HOME": dati,
    "XDG_CONFIG_HOME": os.path.join(casa, "config"),
    "LANG": "it_IT.UTF-8",
    "LANGUAGE": "it",
})

try:
    # The accessibility bus and its registry, then a virtual display.
    avvia(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=amb)
    time.sleep(0.5)
    avvia(["/usr/libexec/at-spi2-registryd"], env=amb)
    # A display number of our own: other sessions on this machine run their own virtual displays.
    display = None
    for numero in range(100 + os.getpid() % 300, 1000):
        if os.path.exists("/tmp/.X%d-lock" % numero) or os.path.exists("/tmp/.X11-unix/X%d" % numero):
            continue
        xvfb = avvia(["Xvfb", ":%d" % numero, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                     stderr=open(os.path.join(tmp, "xvfb.log"), "w"))
        try:
            attendi(lambda: xvfb.poll() is not None or subprocess.run(
                ["xdpyinfo", "-display", ":%d" % numero], capture_output=True).returncode == 0, 10,
                cosa="lo schermo virtuale")
        except AssertionError:
            pass
        if xvfb.poll() is None:
            display = ":%d" % numero
            break
    if display is None:
        raise AssertionError("nessuno schermo virtuale: " + open(os.path.join(tmp, "xvfb.log")).read())
    amb["DISPLAY"] = display
    os.environ["DISPLAY"] = display

    # The stand-in relay (it learns the founding key from the file the application writes) and vault.
    postino = avvia([BIN + "/olmavanti-postino", "--porta", "0", "--dati", os.path.join(tmp, "postino"),
                     "--genesi-da", os.path.join(dati, "olmavanti", "dispositivo_pub.json")],
                    env=amb, stdout=subprocess.PIPE, text=True)
    riga = postino.stdout.readline()
    url_postino = re.search(r"http://[0-9.]+:[0-9]+", riga).group(0)
    vault = avvia([BIN + "/olmavanti-vault-prova", "--porta", "0", "--dati", os.path.join(tmp, "vault"),
                   "--seme", SEME], env=amb, stdout=subprocess.PIPE, text=True)
    riga = vault.stdout.readline()
    url_vault = "http://127.0.0.1:" + re.search(r"porta (\d+)", riga).group(1)
    with open(os.path.join(dati, "olmavanti", "config.json"), "w") as f:
        json.dump({"postino": url_postino, "vault": url_vault}, f)

    # A notification server that records what the application shows.
    notifiche = avvia(["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "aiuto",
                                                        "notifiche_finte.py")],
                      env=amb, stdout=subprocess.PIPE, text=True)
    verifica(notifiche.stdout.readline().strip() == "pronto", "il server delle notifiche non è partito")

    def notificate():
        import dbus
        prova = dbus.SessionBus().get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
        return [c for c in json.loads(str(prova.Chiamate(dbus_interface="org.olmavanti.Prova")))
                if c.get("metodo") == "Notify"]

    amb_app = dict(amb)
    amb_app["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    amb_app["QT_QPA_PLATFORM"] = "xcb"
    app = avvia([BIN + "/olmavanti"], env=amb_app)

    import pyatspi  # after the bus is up

    def applicazione():
        for a in pyatspi.Registry.getDesktop(0):
            if a is not None and a.name and "olmavanti" in a.name.lower():
                return a
        return None

    def finestra():
        a = applicazione()
        if a is None:
            return None
        for i in range(a.childCount):
            c = a.getChildAtIndex(i)
            if c is not None and c.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW):
                return c
        return None

    def nodi(radice, limite=4000):
        out = []
        pila = [(radice, [])]
        while pila and len(out) < limite:
            n, antenati = pila.pop()
            try:
                figli_n = [n.getChildAtIndex(i) for i in range(n.childCount)]
            except Exception:
                figli_n = []
            out.append((n, antenati))
            for c in reversed(figli_n):
                if c is not None:
                    pila.append((c, antenati + [n]))
        return out

    def mostrato(n):
        try:
            s = n.getState()
            return s.contains(pyatspi.STATE_SHOWING) and s.contains(pyatspi.STATE_VISIBLE)
        except Exception:
            return False

    def estensione(n):
        e = n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (e.x, e.y, e.width, e.height)

    def cerca(ruolo=None, nome=None, parziale=False, sotto=None):
        radice = sotto or finestra()
        if radice is None:
            return []
        trovati = []
        for n, _ in nodi(radice):
            if not mostrato(n):
                continue
            if ruolo is not None and n.getRole() != ruolo:
                continue
            if nome is not None:
                nn = n.name or ""
                if (nome not in nn) if parziale else (nn != nome):
                    continue
            trovati.append(n)
        return trovati

    def albero():
        righe = []
        for n, antenati in nodi(finestra()):
            if mostrato(n):
                stati = [str(x).replace("STATE_", "").lower() for x in n.getState().getStates()
                         if x in (pyatspi.STATE_CHECKABLE, pyatspi.STATE_CHECKED, pyatspi.STATE_FOCUSED)]
                righe.append("  " * len(antenati) + "%s %r %s" % (n.getRoleName(), n.name, " ".join(stati)))
        return "\n".join(righe)

    def uno(ruolo=None, nome=None, parziale=False, secondi=20):
        try:
            return attendi(lambda: (cerca(ruolo, nome, parziale) or [None])[0], secondi,
                           cosa="%s %r" % (pyatspi.Role(ruolo) if ruolo is not None else "?", nome))
        except AssertionError:
            print(albero(), flush=True)
            scatto("errore")
            raise

    def sezione(nome):
        # A section's button: its label, and the count of what waits when there is one.
        try:
            return attendi(lambda: [n for n in cerca() if n.getRole() == pyatspi.ROLE_RADIO_BUTTON
                                    and (n.name == nome or (n.name or "").startswith(nome + " ("))][:1], 20,
                           cosa="la sezione " + nome)[0]
        except AssertionError:
            print(albero(), flush=True)
            scatto("errore")
            raise

    def premi(n):
        a = n.queryAction()
        nomi = [a.getName(i).lower() for i in range(a.nActions)]
        assert "press" in nomi, "%s %r senza l'azione Press (%s)" % (n.getRoleName(), n.name, nomi)
        a.doAction(nomi.index("press"))

    def scrivi(n, testo):
        # Typed as a person types: Qt Quick fields offer no editable-text interface.
        try:
            n.queryEditableText().setTextContents(testo)
            return
        except NotImplementedError:
            pass
        n.queryComponent().grabFocus()
        attendi(lambda: n.getState().contains(pyatspi.STATE_FOCUSED), 5, cosa="il fuoco su " + (n.name or ""))
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace"], env=amb, check=False, timeout=10)
        subprocess.run(["xdotool", "type", "--delay", "15", testo], env=amb, check=False, timeout=60)
        time.sleep(0.3)

    def scatto(nome):
        percorso = os.path.join(USCITE, nome + ".png")
        f = attendi(finestra, 10, cosa="la finestra")
        x, y, w, h = estensione(f)
        subprocess.run(["import", "-display", display, "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                        percorso], check=False, timeout=30)
        return percorso

    CONTROLLI = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
                 pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY,
                 pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_SPIN_BUTTON,
                 pyatspi.ROLE_SLIDER, pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_MENU_ITEM}
    SCORREVOLI = {pyatspi.ROLE_SCROLL_PANE, pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE,
                  pyatspi.ROLE_VIEWPORT}

    def controlla_schermo(dove):
        """Every control on screen has a name and lies inside the window or in a scrolling area."""
        try:
            f = attendi(finestra, 10, cosa="la finestra")
        except AssertionError:
            f = None
        if f is None:
            print([(c.getRoleName(), c.name) for c in applicazione()] if applicazione() else "nessuna applicazione")
            raise AssertionError("%s: la finestra non c'è più (uscita dell'applicazione: %s)" % (dove, app.poll()))
        fx, fy, fw, fh = estensione(f)
        visti = 0
        for n, antenati in nodi(f):
            if not mostrato(n) or n.getRole() not in CONTROLLI:
                continue
            visti += 1
            ruolo = n.getRoleName()
            # Read-only texts (values shown on a card) are labels, not fields.
            modificabile = True
            if n.getRole() == pyatspi.ROLE_TEXT:
                modificabile = n.getState().contains(pyatspi.STATE_EDITABLE)
            # Qt gives assistive tools no name for a password field, whatever the page sets.
            if modificabile and n.getRole() != pyatspi.ROLE_PASSWORD_TEXT:
                verifica((n.name or "").strip() != "", "%s: un %s senza nome" % (dove, ruolo))
            if n.getRole() in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON):
                a = n.queryAction()
                nomi = [a.getName(i).lower() for i in range(a.nActions)]
                verifica("press" in nomi, "%s: %s %r senza l'azione Press" % (dove, ruolo, n.name))
            x, y, w, h = estensione(n)
            dentro = x >= fx - 1 and y >= fy - 1 and x + w <= fx + fw + 1 and y + h <= fy + fh + 1
            # Inside something that scrolls: a view, or a pane with a scroll bar of its own.
            scorre = any(a.getRole() in SCORREVOLI or
                         any(a.getChildAtIndex(k) is not None and
                             a.getChildAtIndex(k).getRole() == pyatspi.ROLE_SCROLL_BAR for k in range(a.childCount))
                         for a in antenati)
            verifica(dentro or scorre, "%s: %s %r fuori dalla finestra (%s)" % (dove, ruolo, n.name, (x, y, w, h)))
        verifica(visti > 0, "%s: nessun controllo visibile" % dove)

    def fuoco():
        for n, _ in nodi(finestra()):
            try:
                if n.getState().contains(pyatspi.STATE_FOCUSED):
                    return n
            except Exception:
                pass
        return None

    def tasto(nome):
        # No window manager: the keyboard goes where the X focus is, given to the window first.
        subprocess.run(["xdotool", "search", "--name", "^Olmavanti", "windowfocus", "--sync"], env=amb,
                       check=False, timeout=10, capture_output=True)
        subprocess.run(["xdotool", "key", "--clearmodifiers", nome], env=amb, check=False, timeout=10)
        time.sleep(0.25)

    # 1. The set-up screen: found the group.
    attendi(finestra, 30, cosa="la finestra")
    campo_nome = uno(pyatspi.ROLE_TEXT, "Nome di questo dispositivo")
    verifica(campo_nome.getState().contains(pyatspi.STATE_EDITABLE), "il nome del dispositivo non è un campo")
    f = finestra()
    _, _, fw, fh = estensione(f)
    verifica((fw, fh) == (960, 700), "finestra di %dx%d invece di 960x700" % (fw, fh))
    controlla_schermo("configurazione")
    scatto("01-configurazione")
    premi(uno(pyatspi.ROLE_PUSH_BUTTON, "Crea il gruppo", parziale=True))
    campo_email = uno(pyatspi.ROLE_TEXT, "La tua email")
    scrivi(campo_email, EMAIL)
    scrivi(uno(pyatspi.ROLE_TEXT, "Il tuo nome"), "Io")
    controlla_schermo("dialogo Crea il gruppo")
    scatto("02-crea-gruppo")
    premi(uno(pyatspi.ROLE_PUSH_BUTTON, "Avanti"))

    # 2. Home: the sections, by name, and by keyboard.
    uno(pyatspi.ROLE_PAGE_TAB, "Olmavanti · Richieste", secondi=40)
    sezioni = ["Richieste", "Permessi", "Storico", "Gruppo", "Chiavi", "Impostazioni"]
    for s in sezioni:
        sezione(s)
    scatto("03-home")
    controlla_schermo("home")
    # The keyboard alone: from the first section, Tab reaches the next and Space opens it.
    sezione("Richieste").queryComponent().grabFocus()
    tasto("Tab")
    tasto("space")
    try:
        uno(pyatspi.ROLE_PAGE_TAB, "Olmavanti · Permessi", secondi=5)
    except AssertionError:
        verifica(False, "Tab e Spazio non portano alla sezione successiva")

    # 3. Settings: each switch on its own label's row, showing what is stored.
    premi(sezione("Impostazioni"))
    attese = {
        "Conferma con impronta": ("conferma_sempre", True),
        "Impronta per ogni approvazione": ("impronta_approvazioni", False),
        "Avvia con il computer": ("avvio_automatico", False),
    }
    time.sleep(1)
    scatto("04-impostazioni")
    controlla_schermo("impostazioni")

    def config():
        with open(os.path.join(dati, "olmavanti", "config.json")) as f:
            return json.load(f)

    def interruttori():
        out = {}
        # An on/off control: a check box, or a button that says it is checkable.
        for n in cerca():
            if n.getRole() != pyatspi.ROLE_CHECK_BOX and not (
                    n.getRole() in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON)
                    and n.getState().contains(pyatspi.STATE_CHECKABLE)):
                continue
            for etichetta in attese:
                if (n.name or "").startswith(etichetta):
                    out[etichetta] = n
        return out

    def righe_a_posto():
        for etichetta, n in interruttori().items():
            testi = [t for t in cerca(None, etichetta, parziale=True)
                     if t.getRole() in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC) and t is not n]
            verifica(testi, "nessuna etichetta %r" % etichetta)
            if not testi:
                continue
            _, ty, _, th = estensione(testi[0])
            _, sy, _, sh = estensione(n)
            # The switch's middle lies within the row that its label starts.
            verifica(ty - 20 <= sy + sh / 2 <= ty + th + 40,
                     "l'interruttore %r (y %d-%d) non è sulla riga della sua etichetta (y %d-%d)"
                     % (etichetta, sy, sy + sh, ty, ty + th))

    try:
        trovati = attendi(lambda: len(interruttori()) == 3 and interruttori(), cosa="i tre interruttori")
    except AssertionError:
        print(albero(), flush=True)
        raise
    righe_a_posto()

    def tutto_dentro(dove):
        """Every switch and drop-down lies wholly inside the window, and a drop-down leaves its row's
        title readable: a control cut by the window's edge or laid over its label passes the
        looser check above, since the settings scroll."""
        fx, fy, fw, fh = estensione(finestra())
        for n in cerca():
            if n.getRole() != pyatspi.ROLE_COMBO_BOX and n not in interruttori().values():
                continue
            x, y, w, h = estensione(n)
            verifica(x >= fx and y >= fy and x + w <= fx + fw and y + h <= fy + fh,
                     "%s: %s %r non sta tutto nella finestra (%s in %s)"
                     % (dove, n.getRoleName(), n.name, (x, y, w, h), (fx, fy, fw, fh)))
            # What assistive tools and the pointer know of a control is its box: a box smaller than
            # a fingertip means the drawing spills out of it (and out of the window, unseen here).
            verifica(w >= 24 and h >= 24, "%s: %s %r misura solo %dx%d" % (dove, n.getRoleName(), n.name, w, h))
            if n.getRole() != pyatspi.ROLE_COMBO_BOX:
                continue
            for t in cerca(None, n.name):
                if t.getRole() not in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC) or t is n:
                    continue
                tx_, ty, tw, th = estensione(t)
                sovrapposti = tx_ < x + w and x < tx_ + tw and ty < y + h and y < ty + th
                verifica(not sovrapposti, "%s: la tendina %r copre il titolo della sua riga" % (dove, n.name))

    tutto_dentro("impostazioni")
    for etichetta, (chiave, predefinito) in attese.items():
        acceso = trovati[etichetta].getState().contains(pyatspi.STATE_CHECKED)
        verifica(acceso == bool(config().get(chiave, predefinito)),
                 "%r mostra %s, salvato %s" % (etichetta, acceso, config().get(chiave)))
    # Pressing one changes that setting and no other.
    prima = config()
    voluto = not bool(prima.get("avvio_automatico", False))
    premi(trovati["Avvia con il computer"])
    attendi(lambda: bool(config().get("avvio_automatico", False)) == voluto, cosa="avvio_automatico salvato")
    dopo = config()
    for chiave in ("conferma_sempre", "impronta_approvazioni"):
        verifica(dopo.get(chiave) == prima.get(chiave), "premere «Avvia con il computer» ha cambiato " + chiave)
    attendi(lambda: interruttori()["Avvia con il computer"].getState().contains(pyatspi.STATE_CHECKED) == voluto,
            cosa="l'interruttore che mostra il nuovo valore")
    righe_a_posto()

    # 4. Unlock: a wrong password is cleared; the right one unlocks.
    def pulsante_sblocco():
        # The dialog's own button: the last one so named (the notice's "Sblocca" lies behind it).
        return attendi(lambda: [b for b in cerca(pyatspi.ROLE_PUSH_BUTTON) if b.name == "Sblocca"][-1:], 10,
                       cosa="il pulsante di sblocco")[0]

    premi(uno(pyatspi.ROLE_PUSH_BUTTON, "Sblocca"))
    campo_pw = uno(pyatspi.ROLE_PASSWORD_TEXT)
    email = uno(pyatspi.ROLE_TEXT, "Email")
    scrivi(email, EMAIL)
    scrivi(campo_pw, "sbagliata")
    controlla_schermo("dialogo di sblocco")
    etichette = {t.name for t in cerca(pyatspi.ROLE_LABEL)}
    premi(pulsante_sblocco())
    # The failure shows as a text under the fields, and the password is gone from its field.
    attendi(lambda: [t for t in cerca(pyatspi.ROLE_LABEL) if t.name not in etichette], 90,
            cosa="il messaggio d'errore dello sblocco")
    scatto("05-sblocco-errato")
    verifica(campo_pw.queryText().characterCount == 0, "la password sbagliata è rimasta nel campo")
    scrivi(campo_pw, PASSWORD)
    premi(pulsante_sblocco())
    attendi(lambda: not cerca(pyatspi.ROLE_PASSWORD_TEXT), 90, cosa="il dialogo di sblocco chiuso")

    # 5. Every section.
    for s in sezioni:
        premi(sezione(s))
        time.sleep(1)
        controlla_schermo("sezione " + s)
        scatto("06-sezione-" + s.lower())

    # 5b. A new colleague's expiry: the date picker in the real window, only the weeks of its month.
    premi(sezione("Gruppo"))
    premi(uno(pyatspi.ROLE_PUSH_BUTTON, "Collega"))
    premi(uno(pyatspi.ROLE_PUSH_BUTTON, "Scadenza"))
    uno(pyatspi.ROLE_TABLE)
    time.sleep(1)
    controlla_schermo("scelta della data")
    scatto("06-scelta-data")
    tasto("Escape")
    attendi(lambda: not cerca(pyatspi.ROLE_TABLE), 10, cosa="la scelta della data chiusa")
    tasto("Escape")

    # 6. A pairing, confirmed from its card.
    premi(sezione("Richieste"))
    agente = os.path.join(tmp, "agente")
    os.makedirs(agente)
    abbina = avvia([BIN + "/chiave", "abbina", "--nome", "pc dell'agente", "--postino", url_postino,
                    "--cartella", agente], env=amb, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    conferma = uno(pyatspi.ROLE_PUSH_BUTTON, "Conferma Nuovo computer", parziale=True, secondi=30)
    uno(pyatspi.ROLE_PUSH_BUTTON, "Ignora", parziale=True)
    controlla_schermo("abbinamento")
    scatto("07-abbinamento")
    premi(conferma)
    verifica(abbina.wait(30) == 0, "chiave abbina non è finito bene: " + abbina.stderr.read())
    try:
        uno(None, "Computer abbinato", parziale=True, secondi=10)
    except AssertionError:
        verifica(False, "nessun avviso dopo la conferma dell'abbinamento")
    scatto("08-abbinato")

    # 7. A request, opened from its card by keyboard and approved once.
    chiedi = avvia([BIN + "/chiave", "chiedi", "progetto-demo/meteo-api — chiave API", "--campi", "password",
                    "--motivo", "prova", "--postino", url_postino, "--cartella", agente],
                   env=amb, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    scheda = uno(pyatspi.ROLE_PUSH_BUTTON, "progetto-demo/meteo-api", parziale=True, secondi=30)
    # The session's code, the same on the row, on the card and in the notification.
    formato = re.compile(r"^Codice di sessione ([A-Z2-7]{3} [A-Z2-7]{3})$")
    sulla_riga = [formato.match(n.name or "").group(1) for n in cerca() if formato.match(n.name or "")]
    verifica(len(sulla_riga) == 1, "la riga della richiesta non mostra un codice di sessione: %r" % sulla_riga)
    codice = sulla_riga[0] if sulla_riga else "?"
    scatto("09-richiesta-in-elenco")
    verifica(codice in (scheda.description or ""), "la riga non dice il codice a chi non la vede")
    try:
        corpo = attendi(lambda: [n["corpo"] for n in notificate() if "progetto-demo/meteo-api" in n["titolo"]], 10,
                        cosa="la notifica della richiesta")[0]
        verifica("Codice di sessione: " + codice in corpo, "la notifica ha un altro codice: %r" % corpo)
    except AssertionError:
        verifica(False, "nessuna notifica per la richiesta")
    scheda.queryComponent().grabFocus()
    tasto("Return")
    rifiuta = uno(pyatspi.ROLE_PUSH_BUTTON, "Rifiuta", secondi=10)
    verifica(cerca(None, "Codice di sessione (l'agente mostra lo stesso): " + codice),
             "la scheda non mostra il codice %s della riga" % codice)
    controlla_schermo("scheda della richiesta")
    scatto("09-scheda")
    def tempo_che_resta():
        return [n.name for n in cerca() if re.search(r"\d+ min \d+ s", n.name or "")]
    t0 = tempo_che_resta()
    verifica(t0, "la scheda non mostra il tempo che resta")
    time.sleep(2.2)
    t1 = tempo_che_resta()
    verifica(t0 != t1, "il tempo che resta non si muove (%r)" % t0)
    premi(uno(pyatspi.ROLE_PUSH_BUTTON, "Una volta"))
    verifica(chiedi.wait(30) == 0, "chiave chiedi non è finito bene: " + chiedi.stderr.read())
    uscita = chiedi.stdout.read()
    verifica("mk_live_7f3c9a1e5b2d4f60" in uscita, "il valore non è arrivato all'agente: " + uscita)
    try:
        uno(None, "Approvata una volta", parziale=True, secondi=10)
    except AssertionError:
        verifica(False, "nessun avviso dopo l'approvazione")
    scatto("10-approvata")
    verifica(app.poll() is None, "l'applicazione è uscita")
finally:
    fine()
    shutil.rmtree(tmp, ignore_errors=True)

if errori:
    print("\n%d errori" % len(errori))
    sys.exit(1)
print("tutto a posto; immagini in", USCITE)

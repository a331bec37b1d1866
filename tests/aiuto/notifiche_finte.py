#!/usr/bin/python3
"""A freedesktop notification server for tests, on the session bus it is given.

It owns org.freedesktop.Notifications, records every call, and lets the test press buttons:
  org.olmavanti.Prova.Chiamate() -> s      every call so far, as JSON
  org.olmavanti.Prova.Invoca(u id, s key)  emits ActionInvoked (as a person pressing a button)
  org.olmavanti.Prova.Chiudi(u id, u why)  emits NotificationClosed
Options: --capacita a,b,c (GetCapabilities), --ritardo-ms N (every answer is late),
--errore (Notify answers with an error). Prints "pronto" once the name is owned.
"""
import argparse
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NOME = "org.freedesktop.Notifications"
PERCORSO = "/org/freedesktop/Notifications"
PROVA = "org.olmavanti.Prova"


def semplice(v):
    if isinstance(v, (dbus.Byte,)):
        return int(v)
    if isinstance(v, (dbus.Boolean,)):
        return bool(v)
    if isinstance(v, (dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(v)
    if isinstance(v, (dbus.String, str)):
        return str(v)
    if isinstance(v, (dbus.Array, list)):
        return [semplice(x) for x in v]
    if isinstance(v, (dbus.Dictionary, dict)):
        return {str(k): semplice(x) for k, x in v.items()}
    return str(v)


class Server(dbus.service.Object):
    def __init__(self, bus, opzioni):
        super().__init__(bus, PERCORSO)
        self.opzioni = opzioni
        self.chiamate = []
        self.prossimo = 1000
        # The type each hint had on the bus, to check e.g. that urgency is a byte.
        self.tipi = []

    def _dopo(self, fatto):
        if self.opzioni.ritardo_ms:
            GLib.timeout_add(self.opzioni.ritardo_ms, lambda: (fatto(), False)[1])
        else:
            fatto()

    @dbus.service.method(NOME, in_signature="", out_signature="as", async_callbacks=("ok", "ko"))
    def GetCapabilities(self, ok, ko):
        self.chiamate.append({"metodo": "GetCapabilities"})
        self._dopo(lambda: ok([c for c in self.opzioni.capacita.split(",") if c]))

    @dbus.service.method(NOME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("finto", "olmavanti", "1", "1.2")

    @dbus.service.method(NOME, in_signature="susssasa{sv}i", out_signature="u", async_callbacks=("ok", "ko"))
    def Notify(self, app, sostituisce, icona, titolo, corpo, azioni, suggerimenti, scadenza, ok, ko):
        if self.opzioni.errore:
            self.chiamate.append({"metodo": "Notify", "errore": True})
            self._dopo(lambda: ko(dbus.exceptions.DBusException("server rotto", name="org.olmavanti.Rotto")))
            return
        if sostituisce:
            nuovo = int(sostituisce)
        else:
            self.prossimo += 1
            nuovo = self.prossimo
        tipi = {str(k): type(v).__name__ for k, v in suggerimenti.items()}
        self.chiamate.append({
            "metodo": "Notify", "id": nuovo, "app": str(app), "sostituisce": int(sostituisce),
            "icona": str(icona), "titolo": str(titolo), "corpo": str(corpo), "azioni": semplice(azioni),
            "suggerimenti": semplice(suggerimenti), "tipi": tipi, "scadenza": int(scadenza)})
        self._dopo(lambda: ok(dbus.UInt32(nuovo)))

    @dbus.service.method(NOME, in_signature="u", out_signature="")
    def CloseNotification(self, ident):
        self.chiamate.append({"metodo": "CloseNotification", "id": int(ident)})
        self.NotificationClosed(ident, dbus.UInt32(3))

    @dbus.service.signal(NOME, signature="us")
    def ActionInvoked(self, ident, chiave):
        pass

    @dbus.service.signal(NOME, signature="uu")
    def NotificationClosed(self, ident, motivo):
        pass

    @dbus.service.method(PROVA, in_signature="", out_signature="s")
    def Chiamate(self):
        return json.dumps(self.chiamate)

    @dbus.service.method(PROVA, in_signature="us", out_signature="")
    def Invoca(self, ident, chiave):
        self.ActionInvoked(dbus.UInt32(ident), chiave)

    @dbus.service.method(PROVA, in_signature="uu", out_signature="")
    def Chiudi(self, ident, motivo):
        self.NotificationClosed(dbus.UInt32(ident), dbus.UInt32(motivo))


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--capacita", default="actions,body,body-markup")
    a.add_argument("--ritardo-ms", type=int, default=0)
    a.add_argument("--errore", action="store_true")
    opzioni = a.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    nome = dbus.service.BusName(NOME, bus, do_not_queue=True)
    server = Server(bus, opzioni)
    print("pronto", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(main())

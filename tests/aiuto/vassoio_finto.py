#!/usr/bin/python3
"""A StatusNotifierWatcher for tests: it owns org.kde.StatusNotifierWatcher on the session bus,
says a host is registered (so Qt shows its tray icon over D-Bus), and lets the test read the
registered item and use its menu:
  org.olmavanti.ProvaVassoio.Elementi() -> as            registered items ("service/path")
  org.olmavanti.ProvaVassoio.Suggerimento() -> s         the first item's tooltip title
  org.olmavanti.ProvaVassoio.Attiva()                    a click on the icon
  org.olmavanti.ProvaVassoio.Voci() -> as                the menu's labels, in order
  org.olmavanti.ProvaVassoio.Clicca(s label)             a click on a menu entry
Prints "pronto" once the name is owned.
"""
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NOME = "org.kde.StatusNotifierWatcher"
PROVA = "org.olmavanti.ProvaVassoio"
SNI = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


class Osservatore(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus
        self.elementi = []

    @dbus.service.method(NOME, in_signature="s", out_signature="", sender_keyword="mittente")
    def RegisterStatusNotifierItem(self, servizio, mittente=None):
        percorso = "/StatusNotifierItem"
        if servizio.startswith("/"):
            percorso, servizio = servizio, mittente
        self.elementi.append((str(servizio), str(percorso)))
        self.StatusNotifierItemRegistered(servizio)

    @dbus.service.method(NOME, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, servizio):
        pass

    @dbus.service.signal(NOME, signature="s")
    def StatusNotifierItemRegistered(self, servizio):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interfaccia, nome):
        return self.GetAll(interfaccia)[nome]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interfaccia):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(["%s%s" % e for e in self.elementi], signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    def _elemento(self):
        if not self.elementi:
            raise dbus.exceptions.DBusException("nessun elemento registrato")
        servizio, percorso = self.elementi[-1]
        return self.bus.get_object(servizio, percorso)

    @dbus.service.method(PROVA, in_signature="", out_signature="as")
    def Elementi(self):
        return ["%s%s" % e for e in self.elementi]

    @dbus.service.method(PROVA, in_signature="", out_signature="s")
    def Suggerimento(self):
        p = self._elemento().Get(SNI, "ToolTip", dbus_interface=dbus.PROPERTIES_IFACE)
        return str(p[2])

    @dbus.service.method(PROVA, in_signature="", out_signature="")
    def Attiva(self):
        self._elemento().Activate(dbus.Int32(0), dbus.Int32(0), dbus_interface=SNI)

    def _menu(self):
        e = self._elemento()
        percorso = e.Get(SNI, "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
        servizio = self.elementi[-1][0]
        menu = self.bus.get_object(servizio, percorso)
        _, radice = menu.GetLayout(dbus.Int32(0), dbus.Int32(-1), dbus.Array([], signature="s"),
                                   dbus_interface=MENU)
        voci = []
        for figlio in radice[2]:
            ident, proprieta = int(figlio[0]), figlio[1]
            voci.append((ident, str(proprieta.get("label", "")), str(proprieta.get("type", ""))))
        return menu, voci

    @dbus.service.method(PROVA, in_signature="", out_signature="as")
    def Voci(self):
        _, voci = self._menu()
        return ["-" if t == "separator" else l for _, l, t in voci]

    @dbus.service.method(PROVA, in_signature="s", out_signature="")
    def Clicca(self, etichetta):
        menu, voci = self._menu()
        for ident, l, _ in voci:
            if l == etichetta:
                menu.Event(dbus.Int32(ident), "clicked", dbus.String("", variant_level=1),
                           dbus.UInt32(int(time.time())), dbus_interface=MENU)
                return
        raise dbus.exceptions.DBusException("voce assente: " + etichetta)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    nome = dbus.service.BusName(NOME, bus, do_not_queue=True)
    o = Osservatore(bus)
    print("pronto", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(main())

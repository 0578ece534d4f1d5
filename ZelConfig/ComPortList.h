#pragma once
// The serial ports the system knows, for the connection page's port list.
#include <string>
#include <vector>

struct ComPortEntry {
    std::wstring portName;     // "COM3"
    std::wstring friendlyName; // what the driver reports, e.g. "USB Serial Port (COM3)"
};

// The present ports of the device class "Ports", in the order the system
// enumerates them; empty when the class or its devices cannot be listed.
std::vector<ComPortEntry> enumerateComPorts();

// The ports to offer for a connection on port: the listed ones, and that
// port after them when the system does not list it (an adapter unplugged,
// a port of another machine's configuration), so that editing such a
// connection keeps its port.
std::vector<ComPortEntry> withPortListed(std::vector<ComPortEntry> listed, const std::wstring& port);

// The connection page lists the ports through this one function, which
// tests replace with a list of their own (wine lists no ports).
using ComPortLister = std::vector<ComPortEntry> (*)();
std::vector<ComPortEntry> listComPorts();
// Installs a lister (null: enumerateComPorts again); returns the one before.
ComPortLister setComPortLister(ComPortLister lister);

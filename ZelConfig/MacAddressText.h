#pragma once
// Reading an Ethernet MAC address as the Ethernet tab accepts it (the
// writer is macText, which always joins the groups with ':').
#include "ZelHost/ByteBlock.h"
#include "qv4/core/TextCursor.h"

// Six groups of hexadecimal digits, each fitting a byte, joined by ':' or,
// as Windows shows addresses, by '-' (one of the two throughout), with
// blanks allowed on either side of each separator (the text comes trimmed).
// A group address (bit 0 of the first byte) is refused: a device needs an
// address of its own. mac is set only on success.
bool parseUnicastMacText(qv4::TextCursor<wchar_t> text, MacAddress& mac);

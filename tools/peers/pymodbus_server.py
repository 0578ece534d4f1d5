#!/usr/bin/python3
"""A pymodbus server with a fixed register pattern, for tests on a real peer.

Unit 1 only (other units get no reply). Values, by zero-based address a:
  coils             a % 3 == 0
  discrete inputs   a % 2 == 0
  holding registers a
  input registers   0x8000 | a
Every table holds 1000 entries; reads past them get exception 2.
Function 43/14 answers vendor "Tolvek-test", product code "SIM", revision "1.0".

  pymodbus_server.py --tcp READYFILE            listens on a free port of 127.0.0.1
  pymodbus_server.py --rtu DEVICE STARTEDFILE   RTU at 9600 8N1 on DEVICE

READYFILE is written once the server answers, with the TCP port. The RTU form
runs behind serial_pair, which reports the line ready once STARTEDFILE was
written (when the server has opened DEVICE).
"""
import asyncio
import socket
import sys
import threading
import time

try:
    from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                     ModbusSlaveContext)
    from pymodbus.device import ModbusDeviceIdentification
    from pymodbus.server import StartAsyncSerialServer, StartTcpServer
    from pymodbus.transaction import ModbusRtuFramer
except ImportError as error:
    # pymodbus imports the serial modules even for TCP, and Debian's package
    # only recommends them.
    sys.exit(f"pymodbus_server.py cannot start: {error} (Debian packages python3-pymodbus, "
             "python3-serial and python3-serial-asyncio; scripts/install-deps installs them)")

SIZE = 1000


def make_context():
    unit = ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, [a % 3 == 0 for a in range(SIZE)]),
        di=ModbusSequentialDataBlock(0, [a % 2 == 0 for a in range(SIZE)]),
        hr=ModbusSequentialDataBlock(0, list(range(SIZE))),
        ir=ModbusSequentialDataBlock(0, [0x8000 | a for a in range(SIZE)]),
        zero_mode=True)
    return ModbusServerContext(slaves={1: unit}, single=False)


def make_identity():
    identity = ModbusDeviceIdentification()
    identity.VendorName = "Tolvek-test"
    identity.ProductCode = "SIM"
    identity.MajorMinorRevision = "1.0"
    return identity


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_when_listening(port, ready_file):
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            break
        except OSError:
            time.sleep(0.05)
    with open(ready_file, "w") as f:
        f.write(str(port))


async def serve_rtu(device, started_file):
    server = await StartAsyncSerialServer(context=make_context(), identity=make_identity(),
                                          framer=ModbusRtuFramer, port=device, baudrate=9600,
                                          ignore_missing_slaves=True, defer_start=True)
    await server.start()
    if server.transport is None:
        sys.exit(f"pymodbus_server.py cannot open {device}")
    with open(started_file, "w") as f:
        f.write(device)
    await server.serve_forever()


def main(argv):
    if len(argv) == 3 and argv[1] == "--tcp":
        port = free_port()
        threading.Thread(target=write_when_listening, args=(port, argv[2]),
                         daemon=True).start()
        StartTcpServer(context=make_context(), identity=make_identity(),
                       address=("127.0.0.1", port), ignore_missing_slaves=True)
    elif len(argv) == 4 and argv[1] == "--rtu":
        asyncio.run(serve_rtu(argv[2], argv[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)

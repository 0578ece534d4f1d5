"""Client (b) of the transaction benchmark: pymodbus's synchronous TCP client
reading 125 holding registers back to back from the benchmark server.

    /usr/bin/python3 pymodbus_client.py PORT COUNT SECONDS

Speaks the benchmark clients' protocol: connects and warms up, prints
"ready", and for each line on stdin runs until COUNT transactions are done or
SECONDS have passed and prints "done TRANSACTIONS WALL_SECONDS"; ends when
stdin ends.
"""
import sys
import time

from pymodbus.client import ModbusTcpClient

WARM_UP = 200
QUANTITY = 125


def read_block(client):
    reply = client.read_holding_registers(0, QUANTITY, slave=1)
    return not reply.isError() and len(reply.registers) == QUANTITY


def main():
    port, count, limit = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    client = ModbusTcpClient("127.0.0.1", port=port, timeout=1, retries=0)
    if not client.connect():
        print("error connect", flush=True)
        return 1
    for _ in range(WARM_UP):
        if not read_block(client):
            print("error read", flush=True)
            return 1
    print("ready", flush=True)
    for _ in sys.stdin:
        start = time.monotonic()
        done = 0
        elapsed = 0.0
        while done < count and elapsed < limit:
            if not read_block(client):
                print("error read", flush=True)
                return 1
            done += 1
            elapsed = time.monotonic() - start
        print(f"done {done} {elapsed:.6f}", flush=True)
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

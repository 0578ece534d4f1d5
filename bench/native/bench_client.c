/*
 * Client (a) of the transaction benchmark: libmodbus reading 125 holding
 * registers back to back from the benchmark server.
 *
 *   bench_client PORT COUNT SECONDS
 *
 * Speaks the benchmark clients' protocol: connects and warms up, prints
 * "ready", and for each line on stdin runs until COUNT transactions are done
 * or SECONDS have passed and prints "done TRANSACTIONS WALL_SECONDS"; ends
 * when stdin ends.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <modbus/modbus.h>

enum { kWarmUp = 200, kQuantity = 125 };

static double nowSeconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static int readBlock(modbus_t* ctx)
{
    uint16_t values[kQuantity];
    return modbus_read_registers(ctx, 0, kQuantity, values) == kQuantity;
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s PORT COUNT SECONDS\n", argv[0]);
        return 2;
    }
    const long count = atol(argv[2]);
    const double limit = atof(argv[3]);

    modbus_t* ctx = modbus_new_tcp("127.0.0.1", atoi(argv[1]));
    if (ctx == NULL || modbus_connect(ctx) != 0) {
        printf("error connect: %s\n", modbus_strerror(errno));
        return 1;
    }
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 1, 0);
    for (int i = 0; i < kWarmUp; ++i) {
        if (!readBlock(ctx)) {
            printf("error read: %s\n", modbus_strerror(errno));
            return 1;
        }
    }
    printf("ready\n");
    fflush(stdout);
    char line[16];
    while (fgets(line, sizeof line, stdin) != NULL) {
        const double start = nowSeconds();
        long done = 0;
        double elapsed = 0;
        while (done < count && elapsed < limit) {
            if (!readBlock(ctx)) {
                printf("error read: %s\n", modbus_strerror(errno));
                return 1;
            }
            ++done;
            elapsed = nowSeconds() - start;
        }
        printf("done %ld %.6f\n", done, elapsed);
        fflush(stdout);
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}

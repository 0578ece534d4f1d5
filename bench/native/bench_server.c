/*
 * The benchmarks' Modbus TCP server: libmodbus on 127.0.0.1, any number of
 * clients at once, holding and input registers 0..9999 filled with a fixed
 * pattern.
 *
 *   bench_server LIFETIME_SECONDS [PORT_COUNT]
 *
 * Listens on PORT_COUNT free ports (1 by default; each port stands for one
 * gateway, since the device host keeps one connection per host and port) and
 * prints "ports N..." once it accepts connections. Ends by itself after
 * LIFETIME_SECONDS, or earlier on SIGTERM.
 */
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <modbus/modbus.h>

enum { kRegisterCount = 10000, kMaxPorts = 64 };

static double nowSeconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static int boundPort(int socketFd)
{
    struct sockaddr_in address;
    socklen_t length = sizeof address;
    if (getsockname(socketFd, (struct sockaddr*)&address, &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

int main(int argc, char** argv)
{
    const int portCount = argc == 3 ? atoi(argv[2]) : 1;
    if (argc < 2 || argc > 3 || portCount < 1 || portCount > kMaxPorts) {
        fprintf(stderr, "usage: %s LIFETIME_SECONDS [PORT_COUNT]\n", argv[0]);
        return 2;
    }
    const double deadline = nowSeconds() + atof(argv[1]);

    /* Port 0: the system picks a free port, read back below. */
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", 0);
    modbus_mapping_t* map = modbus_mapping_new(0, 0, kRegisterCount, kRegisterCount);
    if (ctx == NULL || map == NULL) {
        fprintf(stderr, "bench_server: %s\n", modbus_strerror(errno));
        return 1;
    }
    for (int i = 0; i < kRegisterCount; ++i) {
        map->tab_registers[i] = (uint16_t)(i * 7 + 1);
        map->tab_input_registers[i] = (uint16_t)(i * 3 + 2);
    }

    fd_set listening;
    fd_set open;
    FD_ZERO(&listening);
    FD_ZERO(&open);
    int maxFd = -1;
    printf("ports");
    for (int i = 0; i < portCount; ++i) {
        const int listenFd = modbus_tcp_listen(ctx, 16);
        const int port = listenFd < 0 ? -1 : boundPort(listenFd);
        if (port <= 0) {
            fprintf(stderr, "bench_server: cannot listen: %s\n", modbus_strerror(errno));
            return 1;
        }
        printf(" %d", port);
        FD_SET(listenFd, &listening);
        FD_SET(listenFd, &open);
        if (listenFd > maxFd)
            maxFd = listenFd;
    }
    printf("\n");
    fflush(stdout);
    uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];

    while (nowSeconds() < deadline) {
        fd_set ready = open;
        /* Wakes at least once a second to check the lifetime. */
        struct timeval wait = {1, 0};
        const int count = select(maxFd + 1, &ready, NULL, NULL, &wait);
        if (count < 0 && errno != EINTR)
            break;
        for (int fd = 0; count > 0 && fd <= maxFd; ++fd) {
            if (!FD_ISSET(fd, &ready))
                continue;
            if (FD_ISSET(fd, &listening)) {
                const int client = accept(fd, NULL, NULL);
                if (client >= 0 && client < FD_SETSIZE) {
                    FD_SET(client, &open);
                    if (client > maxFd)
                        maxFd = client;
                } else if (client >= 0) {
                    close(client);
                }
                continue;
            }
            modbus_set_socket(ctx, fd);
            const int length = modbus_receive(ctx, request);
            if (length > 0) {
                modbus_reply(ctx, request, length, map);
            } else if (length < 0) {
                close(fd);
                FD_CLR(fd, &open);
            }
        }
    }

    for (int fd = 0; fd <= maxFd; ++fd) {
        if (FD_ISSET(fd, &open))
            close(fd);
    }
    modbus_mapping_free(map);
    modbus_free(ctx);
    return 0;
}

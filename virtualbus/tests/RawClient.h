// A plain TCP client of a bus server on 127.0.0.1: writes whatever it is given and reads nothing
// unless asked. What an attacker, an unlucky user or a test of the server alone talks with.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

class RawClient {
public:
    // `receiveBuffer`: a small one keeps the kernel from holding much for a client that never reads.
    explicit RawClient(uint16_t port, int receiveBuffer = 0)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void Close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    bool Send(const std::string& bytes) { return Send(bytes.data(), bytes.size()); }
    bool Send(const char* data, size_t size)
    {
        while (size > 0) {
            const ssize_t wrote = ::send(fd, data, size, MSG_NOSIGNAL);
            if (wrote <= 0)
                return false;
            data += wrote;
            size -= size_t(wrote);
        }
        return true;
    }
    // `count` copies of `chunk`, as one stream.
    bool SendRepeated(const std::string& chunk, size_t count)
    {
        std::string block;
        while (block.size() < (1u << 20) && count > 0) {
            block += chunk;
            --count;
        }
        const size_t perBlock = block.size() / chunk.size();
        if (!Send(block))
            return false;
        for (; count >= perBlock; count -= perBlock)
            if (!Send(block))
                return false;
        for (; count > 0; --count)
            if (!Send(chunk))
                return false;
        return true;
    }
    // One line the server sends back, waiting up to `timeoutMs`.
    std::string ReadLine(int timeoutMs)
    {
        timeval wait = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string line;
        char c;
        while (::recv(fd, &c, 1, 0) == 1) {
            if (c == '\n')
                return line;
            line += c;
        }
        return line;
    }
    // Reads and drops whatever comes until the server closes the connection; false if it has not
    // within `timeoutMs` of silence.
    bool ReadUntilClosed(int timeoutMs)
    {
        timeval wait = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got == 0)
                return true;
            if (got < 0)
                return false;
        }
    }
    bool connected = false;

private:
    int fd = -1;
};

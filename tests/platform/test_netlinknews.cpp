// The network watch's reading of rtnetlink messages: which ones may bring the network back, and
// that malformed ones are skipped without reading past their end.
#include "platform/NetlinkNews.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <random>
#include <utility>

namespace {
using Attributes = QList<std::pair<quint16, QByteArray>>;

// Builds rtnetlink datagrams byte by byte and feeds them to NetlinkNews::Read(), which remembers
// routes, links and addresses from one datagram to the next. The builders for routes, links and
// addresses go through message(), which adds header, lengths and padding, so their results can be
// joined with + into one datagram. The first test plays sequences and checks the reading of the
// last datagram; the second damages a valid route message and expects no news from it.
template <class T> QByteArray bytes(const T& value) {
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
}

// Takes a function because NLMSG_ALIGN and RTA_ALIGN are macros and cannot be passed; the two
// wrappers below stand in for them. Both round up to 4, so 5 bytes become 8, the rest filled with
// zeros.
QByteArray padded(QByteArray data, int (*align)(int)) {
    data.resize(align(int(data.size())), '\0');
    return data;
}

int nlAlign(int n) {
    return NLMSG_ALIGN(n);
}
int rtaAlign(int n) {
    return RTA_ALIGN(n);
}

// One message laid out as the kernel lays it out.
template <class T>
QByteArray message(quint16 type, const T& fixed, const Attributes& attributes = {},
                   quint16 flags = 0) {
    QByteArray body = padded(bytes(fixed), nlAlign);
    for (const auto& [kind, value] : attributes) {
        rtattr a{};
        // The attribute's length counts its header and value but not the padding: the 5-byte
        // interface name gives 9, while the attribute takes up 12 bytes.
        a.rta_len = RTA_LENGTH(value.size());
        a.rta_type = kind;
        body += padded(bytes(a) + value, rtaAlign);
    }
    nlmsghdr h{};
    // Counts header and padded body. The IPv4 route comes to 16 + 12 + 3 * 8 = 52 bytes, a
    // multiple of 4, so a message joined behind it starts aligned.
    h.nlmsg_len = NLMSG_HDRLEN + body.size();
    h.nlmsg_type = type;
    h.nlmsg_flags = flags;
    return bytes(h) + body;
}

QByteArray u32(quint32 v) {
    return bytes(v);
}

QByteArray route(quint16 type = RTM_NEWROUTE, quint8 family = AF_INET, quint8 dstLen = 0,
                 quint32 table = RT_TABLE_MAIN, quint8 kind = RTN_UNICAST, quint16 flags = 0) {
    rtmsg r{};
    r.rtm_family = family;
    r.rtm_dst_len = dstLen;
    // The header's table field has 8 bits. Table 1000 does not fit, so the header says
    // RT_TABLE_COMPAT and only the RTA_TABLE attribute carries the real number.
    r.rtm_table = table < 256 ? table : RT_TABLE_COMPAT;
    r.rtm_protocol = RTPROT_DHCP;
    r.rtm_type = kind;
    // 4 bytes for IPv4, 2 + 14 = 16 for IPv6.
    const QByteArray gateway = family == AF_INET ? QByteArray("\xc0\xa8\x01\x01", 4)
                                                 : QByteArray("\xfe\x80", 2) + QByteArray(14, '\1');
    return message(type, r, {{RTA_TABLE, u32(table)}, {RTA_GATEWAY, gateway}, {RTA_OIF, u32(2)}},
                   flags);
}

QByteArray link(int index, unsigned flags, quint16 type = RTM_NEWLINK) {
    ifinfomsg i{};
    i.ifi_family = AF_UNSPEC;
    i.ifi_index = index;
    i.ifi_flags = flags;
    // Length 5 takes in the terminating NUL of the name.
    return message(type, i, {{IFLA_IFNAME, QByteArray("eth0", 5)}});
}

QByteArray address(QByteArray ip, quint8 scope = RT_SCOPE_UNIVERSE, quint8 flags = 0,
                   quint16 type = RTM_NEWADDR) {
    ifaddrmsg a{};
    // The family follows from the length, so the address must be exactly 4 or 16 bytes; anything
    // but 4 is labelled IPv6.
    a.ifa_family = ip.size() == 4 ? AF_INET : AF_INET6;
    a.ifa_prefixlen = ip.size() == 4 ? 24 : 64;
    a.ifa_flags = flags;
    a.ifa_scope = scope;
    a.ifa_index = 2;
    Attributes attributes = {{IFA_ADDRESS, ip}};
    // Only the IPv4 message carries the address a second time, as IFA_LOCAL.
    if (ip.size() == 4)
        attributes.append({IFA_LOCAL, ip});
    return message(type, a, attributes);
}

// Closes a multi-part answer: 16 bytes of header and an int of 0. Joined behind messages flagged
// NLM_F_MULTI it makes a complete dump.
QByteArray done() {
    nlmsghdr h{};
    h.nlmsg_len = NLMSG_LENGTH(sizeof(int));
    h.nlmsg_type = NLMSG_DONE;
    h.nlmsg_flags = NLM_F_MULTI;
    return bytes(h) + QByteArray(sizeof(int), '\0');
}

// Up and with carrier; the cases use IFF_UP alone for a link that is enabled but has lost its
// carrier.
const unsigned kRunning = IFF_UP | IFF_RUNNING | IFF_LOWER_UP;
const QByteArray kIPv4("\xc0\xa8\x01\x0a", 4);
// Built in pieces with explicit lengths because of the NUL bytes inside; 2 + 13 + 1 makes the 16
// bytes address() takes for IPv6.
const QByteArray kLinkLocal = QByteArray("\xfe\x80", 2) + QByteArray(13, '\0') + '\x01';
const QByteArray kGlobal6 = QByteArray("\x20\x01\x0d\xb8", 4) + QByteArray(11, '\0') + '\x07';
} // namespace

TEST(NetlinkNews, WhatMayBringTheNetworkBack) {
    struct Case {
        const char* name;
        // Datagrams read in turn; the last one's reading is checked.
        QList<QByteArray> datagrams;
        bool news;
        // Defaults to false, so only the case whose last datagram ends a dump has to name it.
        bool dumpEnded = false;
    };
    // Several cases rest on memory: a route, running link or address already seen is no news when
    // it comes again, until a removal or a lost carrier makes it new. A tentative address does not
    // count as seen, so its later usable form is still news.
    const Case cases[] = {
        {"new default route", {route()}, true},
        {"new IPv6 default route", {route(RTM_NEWROUTE, AF_INET6)}, true},
        {"route to a network, not the default", {route(RTM_NEWROUTE, AF_INET, 24)}, false},
        {"default route of another table", {route(RTM_NEWROUTE, AF_INET, 0, 1000)}, false},
        {"default route of the local table",
         {route(RTM_NEWROUTE, AF_INET, 0, RT_TABLE_LOCAL)},
         false},
        {"unreachable default route",
         {route(RTM_NEWROUTE, AF_INET, 0, RT_TABLE_MAIN, RTN_UNREACHABLE)},
         false},
        {"default route removed", {route(RTM_DELROUTE)}, false},
        {"default route there at start (a dump), then notified again",
         {route(RTM_NEWROUTE, AF_INET, 0, RT_TABLE_MAIN, RTN_UNICAST, NLM_F_MULTI) + done(),
          route()},
         false},
        {"a dump's answer is no news but ends the dump",
         {route(RTM_NEWROUTE, AF_INET, 0, RT_TABLE_MAIN, RTN_UNICAST, NLM_F_MULTI) + done()},
         false,
         true},
        {"default route back after its removal", {route(), route(RTM_DELROUTE), route()}, true},
        {"link starts running", {link(2, kRunning)}, true},
        {"link up without carrier", {link(2, IFF_UP)}, false},
        {"loopback running", {link(1, kRunning | IFF_LOOPBACK)}, false},
        {"running link's next event (wireless, MTU)",
         {link(2, kRunning), link(2, kRunning)},
         false},
        {"link running again after carrier loss",
         {link(2, kRunning), link(2, IFF_UP), link(2, kRunning)},
         true},
        {"link removed and added running",
         {link(2, kRunning), link(2, 0, RTM_DELLINK), link(2, kRunning)},
         true},
        {"new global IPv4 address", {address(kIPv4)}, true},
        {"new global IPv6 address", {address(kGlobal6)}, true},
        {"link-local address", {address(kLinkLocal, RT_SCOPE_LINK)}, false},
        {"tentative address", {address(kGlobal6, RT_SCOPE_UNIVERSE, IFA_F_TENTATIVE)}, false},
        {"tentative address that passed its check",
         {address(kGlobal6, RT_SCOPE_UNIVERSE, IFA_F_TENTATIVE), address(kGlobal6)},
         true},
        {"address lifetime renewed", {address(kGlobal6), address(kGlobal6)}, false},
        {"address removed", {address(kIPv4, RT_SCOPE_UNIVERSE, 0, RTM_DELADDR)}, false},
        {"several messages in one datagram, one default route",
         {link(2, IFF_UP) + address(kLinkLocal, RT_SCOPE_LINK) + route()},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so nothing remembered leaks into the next one, but kept across the
        // case's datagrams.
        NetlinkNews news;
        NetlinkNews::Seen seen;
        // Overwritten on each pass: news from an earlier datagram, such as the first of two equal
        // addresses, does not count.
        for (const QByteArray& datagram : c.datagrams)
            seen = news.Read(datagram);
        EXPECT_EQ(seen.news, c.news);
        EXPECT_EQ(seen.dumpEnded, c.dumpEnded);
    }
}

TEST(NetlinkNews, MalformedMessagesAreSkipped) {
    const QByteArray valid = route();
    // Read from a copy of exactly the bytes given, so a read beyond them is a read beyond the
    // allocation (the sanitizer build sees it).
    const auto read = [](const QByteArray& data) {
        NetlinkNews news;
        const std::unique_ptr<char[]> exact(new char[size_t(data.size()) + 1]);
        std::memcpy(exact.get(), data.constData(), size_t(data.size()));
        return news.Read(QByteArrayView(exact.get(), data.size())).news;
    };
    // The undamaged message has to be news, or the false results below would prove nothing about
    // the damage.
    ASSERT_TRUE(read(valid));
    // One byte in front: the headers no longer lie on their alignment.
    {
        QByteArray shifted = QByteArray(1, '\0') + valid;
        NetlinkNews news;
        EXPECT_TRUE(news.Read(QByteArrayView(shifted).sliced(1)).news) << "misaligned bytes";
    }
    // The header still says 52 bytes while only 0 to 51 are there, so each cut claims more than it
    // has.
    for (qsizetype cut = 0; cut < valid.size(); ++cut)
        EXPECT_FALSE(read(valid.left(cut))) << "cut at " << cut;

    // The length is the first field of the header, so overwriting the first 4 bytes is enough; the
    // data keeps its real size.
    const auto withLength = [&](quint32 length) {
        QByteArray m = valid;
        std::memcpy(m.data(), &length, sizeof length);
        return m;
    };
    const auto withFirstAttributeLength = [&](quint16 length) {
        QByteArray m = valid;
        // The first attribute starts after the 16-byte header and the 12-byte route part, at byte
        // 28, and opens with its own 2-byte length.
        std::memcpy(m.data() + NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(rtmsg)), &length, sizeof length);
        return m;
    };
    struct Case {
        const char* name;
        QByteArray data;
    };
    // The limits are missed by little: 15 for a 16-byte header, 56 for 52 bytes present, 27 where
    // header and route part need 28, 3 for a 4-byte attribute header. A bad attribute costs the
    // whole message, although the route part itself already names the main table.
    const Case cases[] = {
        {"empty", {}},
        {"message length 0", withLength(0)},
        {"message length below its header", withLength(NLMSG_HDRLEN - 1)},
        {"message length beyond the datagram", withLength(quint32(valid.size()) + 4)},
        {"message length 0xffffffff", withLength(0xffffffffu)},
        {"message too short for its route part", withLength(NLMSG_LENGTH(sizeof(rtmsg)) - 1)},
        {"attribute length 0", withFirstAttributeLength(0)},
        {"attribute length beyond the message", withFirstAttributeLength(0xffff)},
        {"attribute length below its header", withFirstAttributeLength(3)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(read(c.data)) << c.name;

    // Every cut of a message that says its own cut length, and random bytes: read without harm.
    for (qsizetype cut = 0; cut <= valid.size(); ++cut) {
        QByteArray m = valid.left(cut);
        // Below 4 bytes there is no room for the length, and copying it would write past the
        // array. From there on the header agrees with the data, so a cut at 30 gets past the
        // length check and ends inside the first attribute.
        if (cut >= qsizetype(sizeof(quint32))) {
            const quint32 length = quint32(cut);
            std::memcpy(m.data(), &length, sizeof length);
        }
        read(m);
    }
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(20261216);
    for (int i = 0; i < 2000; ++i) {
        QByteArray junk(random() % 256, '\0');
        for (char& b : junk)
            b = char(random());
        read(junk);
        // Behind a valid message the junk is reached only after the reader has stepped over a good
        // one. The results are not checked, as only reading without harm matters here.
        read(valid + junk);
    }
}

/*
 * Finds out from rtnetlink messages whether something appeared that was not there before. Read()
 * walks the messages of a datagram, reduces each link, address or default route to a byte key and
 * a there-or-gone state, and keeps the keys of what is there in a set. A key entering the set
 * outside a dump is news; a removal only forgets the key, so its return is news again. The set
 * lives on between calls, so one object has to see the messages in the order they came.
 */
#include "platform/NetlinkNews.h"

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
// One message's attributes, each checked to lie inside the message; false when they do not
// fill it (a damaged attribute header with room left after it).
template <class Fn> bool forEachAttribute(const rtattr* first, int length, Fn fn) {
    const rtattr* a = first;
    for (; RTA_OK(a, length); a = RTA_NEXT(a, length))
        fn(a->rta_type, QByteArrayView(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a)));
    // RTA_OK stops at the end or at a length field that does not fit: with 8 bytes left and a
    // header claiming 12, length stays 8 and the result is false. RTA_NEXT subtracts the padded
    // size, so a last attribute of 5 bytes leaves -3; the cast to int keeps this comparison
    // signed.
    return length < int(sizeof(rtattr));
}

quint32 u32(QByteArrayView value, quint32 otherwise) {
    if (value.size() < qsizetype(sizeof(quint32)))
        return otherwise;
    quint32 v = 0;
    // Copied out, as the view promises no alignment.
    std::memcpy(&v, value.data(), sizeof v);
    return v;
}

// The message's fixed part, when the message is long enough to hold it; the attributes' length
// through attrLength.
template <class T> const T* body(const nlmsghdr* h, int* attrLength) {
    // Checked before the subtraction below, which is unsigned and would wrap. An address message
    // of 44 bytes has 16 of header and 8 of fixed part, which leaves 20 for attributes.
    if (h->nlmsg_len < NLMSG_SPACE(sizeof(T)))
        return nullptr;
    *attrLength = int(h->nlmsg_len - NLMSG_SPACE(sizeof(T)));
    return static_cast<const T*>(NLMSG_DATA(h));
}

template <class T> const rtattr* attributes(const T* fixed) {
    return reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(fixed) +
                                           NLMSG_ALIGN(sizeof(T)));
}

// The kind letter keeps links, addresses and routes apart in one set. Each number takes 4 bytes
// and each kind has a fixed count of them, so the bytes of varying length at the end cannot be
// mistaken for a number.
QByteArray key(char kind, std::initializer_list<quint32> numbers, QByteArrayView bytes = {}) {
    QByteArray k(1, kind);
    for (const quint32 n : numbers)
        k.append(reinterpret_cast<const char*>(&n), sizeof n);
    return k.append(bytes);
}
} // namespace

NetlinkNews::Seen NetlinkNews::Read(QByteArrayView messages) {
    Seen seen;
    // The macros read the headers in place, so they need the headers' alignment.
    std::vector<nlmsghdr> aligned;
    const char* data = messages.data();
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(nlmsghdr) != 0) {
        // The division rounds down and the extra element covers the rest: 40 bytes give 40 / 16 +
        // 1 = 3 headers, room for 48.
        aligned.resize(size_t(messages.size()) / sizeof(nlmsghdr) + 1);
        std::memcpy(aligned.data(), data, size_t(messages.size()));
        data = reinterpret_cast<const char*>(aligned.data());
    }
    // NLMSG_OK and NLMSG_NEXT count the remaining bytes down in this signed int.
    int length = int(qMin<qsizetype>(messages.size(), INT_MAX));
    for (const nlmsghdr* h = reinterpret_cast<const nlmsghdr*>(data); NLMSG_OK(h, length);
         h = NLMSG_NEXT(h, length)) {
        // Answers to a dump tell what is there already; only a notification is news.
        const bool notified = (h->nlmsg_flags & NLM_F_MULTI) == 0;
        // Brings the set in line with one message. One new key is enough to mark the whole
        // datagram as news; later messages cannot take that back.
        const auto note = [&](const QByteArray& k, bool there) {
            if (!there) {
                present.remove(k);
                return;
            }
            if (!present.contains(k)) {
                present.insert(k);
                seen.news = seen.news || notified;
            }
        };
        int attrLength = 0;
        switch (h->nlmsg_type) {
        case NLMSG_DONE:
        case NLMSG_ERROR:
            seen.dumpEnded = true;
            break;
        case RTM_NEWLINK:
        case RTM_DELLINK:
            // The attributes are not used; the empty callback only makes sure they are whole
            // before the flags count.
            if (const ifinfomsg* link = body<ifinfomsg>(h, &attrLength);
                link &&
                forEachAttribute(attributes(link), attrLength, [](int, QByteArrayView) {})) {
                const unsigned flags = link->ifi_flags;
                // A link that goes down or loses its carrier is also reported by RTM_NEWLINK. It
                // is then noted as gone, so its next start is news.
                const bool running = h->nlmsg_type == RTM_NEWLINK && (flags & IFF_UP) &&
                                     (flags & (IFF_RUNNING | IFF_LOWER_UP)) &&
                                     !(flags & IFF_LOOPBACK);
                note(key('l', {quint32(link->ifi_index)}), running);
            }
            break;
        case RTM_NEWADDR:
        case RTM_DELADDR:
            if (const ifaddrmsg* addr = body<ifaddrmsg>(h, &attrLength)) {
                QByteArrayView local, address;
                if (!forEachAttribute(attributes(addr), attrLength,
                                      [&](int type, QByteArrayView v) {
                                          if (type == IFA_LOCAL)
                                              local = v;
                                          else if (type == IFA_ADDRESS)
                                              address = v;
                                      }))
                    break;
                // A tentative address is not usable before duplicate detection ends.
                const bool usable = addr->ifa_scope == RT_SCOPE_UNIVERSE &&
                                    !(addr->ifa_flags & IFA_F_TENTATIVE) &&
                                    !(local.isEmpty() && address.isEmpty());
                // On a point-to-point link IFA_ADDRESS is the peer's address, so IFA_LOCAL goes
                // first; IPv6 often sends IFA_ADDRESS alone. While tentative, the address is noted
                // as gone and becomes news with the message that clears the flag.
                note(key('a', {addr->ifa_family, addr->ifa_index},
                         local.isEmpty() ? address : local),
                     h->nlmsg_type == RTM_NEWADDR && usable);
            }
            break;
        case RTM_NEWROUTE:
        case RTM_DELROUTE:
            if (const rtmsg* route = body<rtmsg>(h, &attrLength)) {
                // A destination prefix of length 0 is the default route.
                if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST)
                    break;
                // rtm_table has only 8 bits; RTA_TABLE, when sent, carries the full number and
                // replaces it.
                quint32 table = route->rtm_table, oif = 0, priority = 0;
                QByteArrayView gateway;
                const bool whole = forEachAttribute(attributes(route), attrLength,
                                                    [&](int type, QByteArrayView v) {
                                                        if (type == RTA_TABLE)
                                                            table = u32(v, table);
                                                        else if (type == RTA_OIF)
                                                            oif = u32(v, 0);
                                                        else if (type == RTA_PRIORITY)
                                                            priority = u32(v, 0);
                                                        else if (type == RTA_GATEWAY)
                                                            gateway = v;
                                                    });
                // Interface, metric and gateway are all part of the key, so default routes over
                // two interfaces are two entries, and deleting one leaves the other known.
                if (whole && table == RT_TABLE_MAIN)
                    note(key('r', {route->rtm_family, oif, priority}, gateway),
                         h->nlmsg_type == RTM_NEWROUTE);
            }
            break;
        default:
            break;
        }
    }
    return seen;
}

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>

// Reads the kernel's route and link messages (rtnetlink) for what may bring the network back: a
// default route in the main table, a link that starts running, a new global address. What is
// there already is remembered, so a repeat (an address's lifetime renewed, a wireless event on
// a running link) is no news; a dump's answers (NLM_F_MULTI) are taken in without being news.
class NetlinkNews {
public:
    struct Seen {
        // Something that may have brought the network back.
        bool news = false;
        // A dump's answer ended (NLMSG_DONE, or an error answer to the request).
        bool dumpEnded = false;
    };

    // One datagram's messages; malformed or cut ones are skipped, never read beyond size.
    Seen Read(QByteArrayView messages);

private:
    // Running links, global addresses and default routes, by a key of their own.
    QSet<QByteArray> present;
};

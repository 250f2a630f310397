/*
 * Tests how keyword lists are split and how a host text becomes address ranges that other hosts
 * are matched against, with real connections to loopback sockets of the test process. Table tests
 * pass a text through SplitKeywordList or SetHost and compare the outcome after Join or Dotted has
 * turned it into plain text. The connection tests open a CListener, give its port to a checker and
 * then look at the lists of answered and silent addresses. Those lists are shared by the whole
 * process, so the tests use different loopback addresses and the lookup of localhost runs in a
 * child process.
 */
#include <winsock2.h>
#include <gtest/gtest.h>
#include <keyword/HostChecker.h>
#include <atlconv.h>
#include <LoopbackHttpServer.h>
#include <stdio.h>
#include <string>
#include <vector>

using tolmarch::trellin::keyword::CHostAddress;
using tolmarch::trellin::keyword::CHostChecker;
using tolmarch::trellin::keyword::SplitKeywordList;

namespace {

// Each item is followed by a bar, so the number of items shows in the text and an empty list gives
// an empty string. The conversion to UTF-8 lets the tables state non-ASCII results as byte
// escapes.
std::string Join(const std::vector<CString>& items)
{
    std::string s;
    for (const CString& item : items)
        s += std::string(CStringA(CW2A(item, CP_UTF8))) + "|";
    return s;
}

std::string Dotted(const BYTE* p)
{
    char buffer[32];
    sprintf(buffer, "%u.%u.%u.%u", p[0], p[1], p[2], p[3]);
    return buffer;
}

CHostAddress V4(BYTE a, BYTE b, BYTE c, BYTE d)
{
    const BYTE bytes[4] = {a, b, c, d};
    CHostAddress address;
    // A prefix of all 32 bits makes the record a single address and not a range.
    address.Init(NULL, 0, bytes, 32);
    return address;
}

// A listening socket of this process on a loopback address of its own, so that the process-wide
// lists of answered and silent addresses meet an address no other test used.
class CListener
{
public:
    explicit CListener(const char* pszAddress, bool bListen = true)
    {
        // Winsock counts its startups per process, so each listener can start it for itself as
        // long as its destructor gives the count back.
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed structure leaves the port at 0, which makes bind choose a free port. Tests
        // thus need no fixed port number.
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = inet_addr(pszAddress);
        bind(m_socket, (sockaddr*)&sa, sizeof(sa));
        int cb = sizeof(sa);
        // After bind the structure still holds port 0; getsockname writes the port really chosen
        // into it, in network byte order.
        getsockname(m_socket, (sockaddr*)&sa, &cb);
        m_port = ntohs(sa.sin_port);
        // Nobody accepts on this socket: the system completes connections into the backlog by
        // itself, which is all a connection test needs. Without bListen the socket is closed right
        // after the port is known, which leaves a port number where a connection is refused.
        if (bListen)
            listen(m_socket, 5);
        else
            CloseNow();
    }
    ~CListener()
    {
        // The socket has to go before WSACleanup, which may end Winsock for the process.
        CloseNow();
        WSACleanup();
    }
    void CloseNow()
    {
        if (m_socket != INVALID_SOCKET)
            closesocket(m_socket);
        // Resetting the handle makes a second call harmless, as happens when the constructor has
        // closed the socket and the destructor calls again.
        m_socket = INVALID_SOCKET;
    }
    WORD Port() const { return m_port; }

private:
    SOCKET m_socket = INVALID_SOCKET;
    WORD m_port = 0;
};

} // namespace

TEST(SplitKeywordList, ItemsAndOptionsAsTable)
{
    // The five switches stand in the order in which SplitKeywordList takes them; expected is its
    // return value and items the Join text of the list.
    struct Row
    {
        const wchar_t* text;
        BOOL width, fold, kana, space, unique;
        int expected;
        const char* items;
    };
    // Empty pieces between commas are dropped and spaces are not trimmed. With the space switch a
    // space separates only in a text without commas: "a b" gives two items, but "a b,c" gives "a
    // b" and "c". Duplicates are compared after normalising, so "ab,AB" becomes one item when
    // folding is on.
    const Row rows[] = {
        {L",a,,b,", 0, 0, 0, 0, 0, 2, "a|b|"},
        {L"a b", 0, 0, 0, 1, 0, 2, "a|b|"},
        {L"a b,c", 0, 0, 0, 1, 0, 2, "a b|c|"},
        {L"x, y", 0, 0, 0, 0, 0, 2, "x| y|"},
        {L"a,a", 0, 0, 0, 0, 1, 1, "a|"},
        {L"a,a", 0, 0, 0, 0, 0, 2, "a|a|"},
        {L"", 0, 0, 0, 0, 0, 0, ""},
        {L",,,", 0, 0, 0, 0, 0, 0, ""},
        {L"AbC", 0, 1, 0, 0, 0, 1, "abc|"},
        {L"Ab1", 1, 1, 1, 0, 0, 1, "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\x91|"},
        {L"Ab1", 1, 0, 1, 0, 0, 1, "\xEF\xBC\xA1\xEF\xBD\x82\xEF\xBC\x91|"},
        {L"ab,AB", 1, 1, 1, 0, 1, 1, "\xEF\xBC\xA1\xEF\xBC\xA2|"},
        {L"\x3042", 1, 1, 1, 0, 0, 1, "\xE3\x82\xA2|"},
        {L"\x3042", 1, 1, 0, 0, 0, 1, "\xE3\x81\x82|"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "text " << CStringA(row.text).GetString() << " w" << row.width
                                        << " f" << row.fold << " k" << row.kana << " s" << row.space);
        std::vector<CString> list;
        EXPECT_EQ(row.expected, SplitKeywordList(row.text, &list, row.width, row.fold, row.kana, row.space,
                                                 row.unique));
        EXPECT_EQ(row.items, Join(list));
    }
}

TEST(SplitKeywordList, UniqueCountsEntriesAlreadyThereAndNullsFail)
{
    std::vector<CString> list = {L"a"};
    // The return value counts what was added, not the length of the list: "a" is there already and
    // its second mention is skipped too, so just "b" counts.
    EXPECT_EQ(1, SplitKeywordList(L"a,b,a", &list, FALSE, FALSE, FALSE, FALSE, TRUE));
    EXPECT_EQ("a|b|", Join(list));
    EXPECT_EQ(-1, SplitKeywordList(NULL, &list, FALSE, FALSE, FALSE, FALSE, TRUE));
    EXPECT_EQ(-1, SplitKeywordList(L"a", NULL, FALSE, FALSE, FALSE, FALSE, TRUE));
}

TEST(HostChecker, LiteralsAndRangesAsTable)
{
    struct Row
    {
        const wchar_t* text;
        int count;
        int prefix;
        const char* first;
        const char* last;
    };
    const Row rows[] = {
        {L"192.168.1.0/24", 1, 24, "192.168.1.0", "192.168.1.255"},
        {L"192.168.1.77", 1, 32, "192.168.1.77", "192.168.1.77"},
        {L"10.0.0.1/40", 1, 32, "10.0.0.1", "10.0.0.1"},
        {L"10.0.0.1/", 1, 0, "0.0.0.0", "255.255.255.255"},
        {L"10.1.2.3/12", 1, 12, "10.0.0.0", "10.15.255.255"},
        {L"172.16.5.4/-3", 0, 0, "", ""},   // a minus sign makes it a name
        {L"300.1.1.1", 0, 0, "", ""},
        {L"1.2.3.4.5.6.7.8.9.10.11", 0, 0, "", ""},  // 23 characters: a name, not resolved
        {L"", 0, 0, "", ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(CStringA(row.text).GetString());
        CHostChecker checker;
        // FALSE keeps SetHost from looking up names, so the table needs no network and a text that
        // is no literal ends with no address.
        checker.SetHost(row.text, FALSE, -1);
        EXPECT_EQ(CString(row.text), checker.GetHost());
        ASSERT_EQ(row.count, checker.GetAddressCount());
        if (!row.count)
            continue;
        const CHostAddress a = checker.GetAddress(0);
        EXPECT_EQ(row.prefix, a.GetPrefix());
        EXPECT_EQ(row.first, Dotted(a.GetIPv4First()));
        EXPECT_EQ(row.last, Dotted(a.GetIPv4Last()));
    }
    CHostChecker checker;
    checker.SetHost(L"10.0.0.0/8", FALSE, -1);
    EXPECT_TRUE(checker.GetAddress(0).Contains(V4(10, 200, 3, 4)));
    EXPECT_FALSE(checker.GetAddress(0).Contains(V4(11, 0, 0, 0)));
    EXPECT_EQ(0, checker.GetAddress(5).GetPrefix());   // beyond the count: an empty record
}

TEST(HostChecker, Ipv6LiteralsUseTheLibraryReader)
{
    CHostChecker checker;
    checker.SetHost(L"2001::/20", FALSE, -1);
    ASSERT_EQ(1, checker.GetAddressCount());
    // Twenty bits are two whole bytes and the upper half of the third. The third byte therefore
    // runs from 0x00 to 0x0F, and the bytes after it from 0x00 to 0xFF.
    const CHostAddress range = checker.GetAddress(0);
    EXPECT_EQ(20, range.GetPrefix());
    EXPECT_EQ(0x20, range.GetIPv6First()[0]);
    EXPECT_EQ(0x01, range.GetIPv6First()[1]);
    EXPECT_EQ(0x00, range.GetIPv6First()[2]);
    EXPECT_EQ(0x0F, range.GetIPv6Last()[2]);
    EXPECT_EQ(0xFF, range.GetIPv6Last()[15]);

    CHostChecker page;
    page.SetHost(L"2001:0:0:1::2", FALSE, -1);
    ASSERT_EQ(1, page.GetAddressCount());
    EXPECT_EQ(128, page.GetAddress(0).GetPrefix());
    EXPECT_TRUE(checker.IsSameHost(page));
    // Here the third byte is 0x10, one above the range's last value of 0x0F. The page before it
    // had 0x00 there and matched.
    page.SetHost(L"2001:1000::2", FALSE, -1);
    EXPECT_FALSE(checker.IsSameHost(page));

    // Hexadecimal letters are outside the literal alphabet: such a text is a name.
    CHostChecker name;
    name.SetHost(L"fe80::1", FALSE, -1);
    EXPECT_EQ(0, name.GetAddressCount());
    CHostChecker bad;
    // The double colon may stand once in an IPv6 text, so this one is made of permitted characters
    // and still gives no address.
    bad.SetHost(L"1::2::3", FALSE, -1);
    EXPECT_EQ(0, bad.GetAddressCount());
}

TEST(HostChecker, IsSameHostAsTable)
{
    struct Row
    {
        const wchar_t* rule;
        const wchar_t* page;
        BOOL expected;
    };
    // Names match when equal or when one ends in a dot and the other, in either direction; the
    // missing dot is why badexample.com fails. The comparison keeps case, and an empty name
    // matches nothing, not even another empty one.
    const Row rows[] = {
        {L"example.com", L"example.com", TRUE},
        {L"example.com", L"www.example.com", TRUE},
        {L"www.example.com", L"example.com", TRUE},
        {L"example.com", L"badexample.com", FALSE},
        {L"example.com", L"example.org", FALSE},
        {L"Example.com", L"example.com", FALSE},
        {L"", L"", FALSE},
        {L"", L"example.com", FALSE},
        {L"example.com", L"", FALSE},
        {L"10.0.0.0/8", L"10.1.2.3", TRUE},
        {L"10.0.0.0/8", L"11.1.2.3", FALSE},
        {L"10.1.2.3", L"10.1.2.3", TRUE},
        {L"192.168.0.0/16", L"example.com", FALSE},   // a page name is not resolved here
        {L"example.com", L"10.1.2.3", FALSE},         // a rule name has no addresses
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << CStringA(row.rule).GetString() << " vs "
                                        << CStringA(row.page).GetString());
        CHostChecker rule, page;
        rule.SetHost(row.rule, FALSE, -1);
        page.SetHost(row.page, FALSE, -1);
        EXPECT_EQ(row.expected, rule.IsSameHost(page));
    }
}

TEST(HostChecker, ConnectsToAListenerAndNotToAClosedPort)
{
    CListener open("127.0.0.21");
    // Both listeners share one address and differ by port, so the two results below depend on the
    // port alone.
    CListener closed("127.0.0.21", false);
    CHostChecker checker;
    EXPECT_TRUE(checker.TryConnect(V4(127, 0, 0, 21), open.Port()));
    EXPECT_FALSE(checker.TryConnect(V4(127, 0, 0, 21), closed.Port()));
    EXPECT_FALSE(CHostChecker::IsCachedReachable(V4(127, 0, 0, 21)));   // no list without useCaches
    EXPECT_FALSE(CHostChecker::IsCachedUnreachable(V4(127, 0, 0, 21)));
}

TEST(HostChecker, CheckAddressRemembersOutcomesByAddressOnly)
{
    CListener open("127.0.0.22");
    CHostChecker checker;
    checker.SetPort(open.Port());
    EXPECT_TRUE(checker.CheckAddress(V4(127, 0, 0, 22), TRUE));
    EXPECT_TRUE(CHostChecker::IsCachedReachable(V4(127, 0, 0, 22)));
    // The list answers now, whatever the port.
    CHostChecker other;
    other.SetPort(1);
    EXPECT_TRUE(other.CheckAddress(V4(127, 0, 0, 22), TRUE));
    // With FALSE the list is passed over and port 1 is really tried, which shows that the TRUE
    // above came from the list.
    EXPECT_FALSE(other.CheckAddress(V4(127, 0, 0, 22), FALSE));

    CListener closed("127.0.0.23", false);
    checker.SetPort(closed.Port());
    EXPECT_FALSE(checker.CheckAddress(V4(127, 0, 0, 23), TRUE));
    EXPECT_TRUE(CHostChecker::IsCachedUnreachable(V4(127, 0, 0, 23)));

    // The silent list is asked first.
    CHostChecker::AddCached(V4(127, 0, 0, 24), TRUE);
    // The address is now in both lists and nothing has to listen on it, so the result shows which
    // list wins.
    CHostChecker::AddCached(V4(127, 0, 0, 24), FALSE);
    EXPECT_FALSE(checker.CheckAddress(V4(127, 0, 0, 24), TRUE));
}

TEST(HostChecker, AStoppedAttemptIsFalseAndNotRemembered)
{
    CListener open("127.0.0.25");
    CHostChecker checker;
    checker.SetPort(open.Port());
    volatile BOOL bRunning = FALSE;
    // The checker keeps the pointer, not the value: setting the variable to TRUE further down lets
    // it run again without another call here.
    checker.SetStopFlag(&bRunning);
    EXPECT_FALSE(checker.CheckAddress(V4(127, 0, 0, 25), TRUE));
    EXPECT_FALSE(CHostChecker::IsCachedReachable(V4(127, 0, 0, 25)));
    // Had the stopped attempt been listed as silent, the check after the restart would be answered
    // FALSE from that list, although the listener is open.
    EXPECT_FALSE(CHostChecker::IsCachedUnreachable(V4(127, 0, 0, 25)));
    bRunning = TRUE;
    EXPECT_TRUE(checker.CheckAddress(V4(127, 0, 0, 25), TRUE));
    EXPECT_TRUE(CHostChecker::IsCachedReachable(V4(127, 0, 0, 25)));
}

namespace {

// The lookup of a name through a real listener; the number of checks that failed, each told on
// the error output. Run in a process of its own: the lists of answered and silent addresses live
// as long as the process, and other tests of this one may have put 127.0.0.1 in either.
int ResolveLocalhost()
{
    int nFailed = 0;
    // Failures are counted and printed instead of using the test macros, because the parent
    // process sees only the exit code of the child.
    auto check = [&nFailed](bool b, const char* what) {
        if (!b)
        {
            fprintf(stderr, "failed: %s\n", what);
            ++nFailed;
        }
    };
    if (CHostChecker::IsCachedReachable(V4(127, 0, 0, 1)) || CHostChecker::IsCachedUnreachable(V4(127, 0, 0, 1)))
        check(false, "the lists start without 127.0.0.1");
    testkit::LoopbackHttpServer server;
    check(server.IsListening(), "the server listens");
    CHostChecker checker;
    checker.SetScheme(L"http");
    checker.SetPort(server.Port());
    // Scheme and port are set first because SetHost itself tries the addresses it finds, and it
    // takes the port from the checker. The 1 limits the result to one address.
    checker.SetHost(L"localhost", TRUE, 1);
    check(checker.GetAddressCount() == 1, "one address");
    if (checker.GetAddressCount() == 1)
    {
        check(Dotted(checker.GetAddress(0).GetIPv4()) == "127.0.0.1", "the address is 127.0.0.1");
        check(checker.GetAddress(0).GetPrefix() == 32, "a single address");
    }
    check(CHostChecker::IsCachedReachable(V4(127, 0, 0, 1)) != FALSE, "the answer is remembered");

    CHostChecker unresolved;
    unresolved.SetHost(L"localhost", FALSE, -1);
    check(unresolved.GetAddressCount() == 0, "not resolved when not asked");
    unresolved.SetHost(L"localhost", TRUE, 0);
    check(unresolved.GetAddressCount() == 0, "no address when none is wanted");

    // The rule 127.0.0.0/8 now matches the page host by its resolved address.
    CHostChecker rule;
    rule.SetHost(L"127.0.0.0/8", FALSE, -1);
    // The range is matched against the address stored in checker by the lookup above; the name
    // localhost alone would not match, as the next check shows.
    check(rule.IsSameHost(checker) != FALSE, "the range matches the resolved host");
    check(rule.IsSameHost(unresolved) == FALSE, "the range does not match the unresolved host");
    return nFailed;
}

} // namespace

TEST(HostChecker, ANameResolvesOnlyToAddressesThatAnswer)
{
    // The statement runs in a child process, and its count of failed checks becomes the exit code,
    // so 0 means that none failed.
    EXPECT_EXIT(::ExitProcess((UINT)ResolveLocalhost()), ::testing::ExitedWithCode(0), "");
}

TEST(HostChecker, CopiesLeaveTheStopFlagBehind)
{
    volatile BOOL bRunning = FALSE;
    CHostChecker checker;
    checker.SetStopFlag(&bRunning);
    // A literal is read even while the stop flag says stopped, so the copy below has an address to
    // take over.
    checker.SetHost(L"10.0.0.0/8", FALSE, -1);
    checker.SetScheme(L"https");
    checker.SetPort(8443);
    EXPECT_FALSE(checker.IsRunning());
    CHostChecker copy(checker);
    // The original reports stopped at this point. The copy has no flag and so counts as running,
    // while scheme, port and addresses came along.
    EXPECT_TRUE(copy.IsRunning());
    EXPECT_EQ(CString(L"https"), copy.GetScheme());
    EXPECT_EQ(8443, copy.GetPort());
    EXPECT_EQ(1, copy.GetAddressCount());
    WORD v = 0;
    HMODULE h = NULL;
    v = CHostChecker::Startup(&h, NULL);
    EXPECT_EQ(MAKEWORD(2, 2), v);
    // Takes the same handle variable that was passed to Startup, so the two calls form a pair.
    CHostChecker::Cleanup(h);
}

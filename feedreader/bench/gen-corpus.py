#!/usr/bin/env python3
"""Writes a corpus of feeds for the feed parsing benchmark.

    gen-corpus.py <folder> [feeds=1000] [items=50]

The four formats in turn (RSS 2.0, RSS 1.0, Atom 0.3, Atom 1.0), with CDATA sections, entity and
character references, RFC 822 and W3C-DTF dates (zones, fractions, both forms in RSS 2.0), authors,
enclosures and images. The same arguments always give the same files.
"""
import os
import random
import sys

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
ZONES_822 = ["GMT", "+0900", "-0500", "EST", "PDT", "UT", "+0530", "Z"]
ZONES_W3C = ["Z", "+09:00", "-05:00", "+00:00", "+05:30"]
WORDS = ("feed reader item news update release note market weather sport science travel music film "
         "garden kitchen library report review city river").split()


def words(rnd, n):
    return " ".join(rnd.choice(WORDS) for _ in range(n))


def rfc822(rnd):
    return "%s, %02d %s %d %02d:%02d:%02d %s" % (
        rnd.choice(DAYS), rnd.randint(1, 28), rnd.choice(MONTHS), rnd.randint(2000, 2024),
        rnd.randint(0, 23), rnd.randint(0, 59), rnd.randint(0, 59), rnd.choice(ZONES_822))


def w3c(rnd):
    fraction = rnd.choice(["", ".5", ".123"])
    return "%d-%02d-%02dT%02d:%02d:%02d%s%s" % (
        rnd.randint(2000, 2024), rnd.randint(1, 12), rnd.randint(1, 28), rnd.randint(0, 23),
        rnd.randint(0, 59), rnd.randint(0, 59), fraction, rnd.choice(ZONES_W3C))


def description(rnd):
    return "<![CDATA[<p>%s <b>%s</b> &amp; <a href=\"http://example.test/?a=1&b=2\">more</a></p>]]>" % (
        words(rnd, 25), words(rnd, 3))


def title(rnd, i):
    return "%s &amp; %s &#233;&#x263A; &lt;%d&gt;" % (words(rnd, 3).capitalize(), words(rnd, 2), i)


def rss2(rnd, n, items):
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           '<rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/" '
           'xmlns:dc="http://purl.org/dc/elements/1.1/">',
           "<channel><title>Feed %d &amp; friends</title><link>http://example.test/%d/</link>" % (n, n),
           "<description>%s</description><pubDate>%s</pubDate>" % (words(rnd, 10), rfc822(rnd)),
           "<image><url>http://example.test/%d/logo.png</url><title>Logo %d</title>"
           "<link>http://example.test/%d/</link></image>" % (n, n, n)]
    for i in range(items):
        date = ("<pubDate>%s</pubDate>" % rfc822(rnd)) if i % 3 else ("<dc:date>%s</dc:date>" % w3c(rnd))
        enclosure = ('<enclosure url="http://example.test/%d/%d.mp3" length="%d" type="audio/mpeg"/>'
                     % (n, i, rnd.randint(1000, 10 ** 7))) if i % 5 == 0 else ""
        out.append("<item><title>%s</title><link>http://example.test/%d/%d</link><description>%s</description>"
                   "<content:encoded>%s</content:encoded>%s<author>a%d@example.test (Author %d)</author>%s</item>"
                   % (title(rnd, i), n, i, description(rnd), description(rnd), date, i, i, enclosure))
    out.append("</channel></rss>")
    return "\n".join(out)


def rss1(rnd, n, items):
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/" '
           'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:content="http://purl.org/rss/1.0/modules/content/">',
           '<channel rdf:about="http://example.test/%d/"><title>RDF feed %d</title>'
           "<link>http://example.test/%d/</link><description>%s</description><dc:date>%s</dc:date>"
           '<image rdf:resource="http://example.test/%d/logo.png"/><items><rdf:Seq>' % (n, n, n, words(rnd, 8), w3c(rnd), n)]
    for i in range(items):
        out.append('<rdf:li rdf:resource="http://example.test/%d/%d"/>' % (n, i))
    out.append("</rdf:Seq></items></channel>")
    out.append('<image rdf:about="http://example.test/%d/logo.png"><title>Logo</title>'
               "<url>http://example.test/%d/logo.png</url><link>http://example.test/%d/</link></image>" % (n, n, n))
    for i in range(items):
        out.append('<item rdf:about="http://example.test/%d/%d"><title>%s</title><link>http://example.test/%d/%d</link>'
                   "<description>%s</description><content:encoded>%s</content:encoded><dc:date>%s</dc:date>"
                   "<dc:rights>Rights %d</dc:rights></item>"
                   % (n, i, title(rnd, i), n, i, description(rnd), description(rnd), w3c(rnd), i))
    out.append("</rdf:RDF>")
    return "\n".join(out)


def atom03(rnd, n, items):
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           '<feed version="0.3" xmlns="http://purl.org/atom/ns#">',
           '<title>Atom 0.3 feed %d</title><link rel="alternate" type="text/html" href="http://example.test/%d/"/>'
           "<modified>%s</modified>" % (n, n, w3c(rnd))]
    for i in range(items):
        out.append('<entry><title>%s</title><link rel="alternate" type="text/html" href="http://example.test/%d/%d"/>'
                   '<summary>%s</summary><content type="text/html" mode="escaped">&lt;p&gt;%s&lt;/p&gt;</content>'
                   "<issued>%s</issued><modified>%s</modified><author><name>Author %d</name>"
                   "<email>a%d@example.test</email></author></entry>"
                   % (title(rnd, i), n, i, words(rnd, 20), words(rnd, 40), w3c(rnd), w3c(rnd), i, i))
    out.append("</feed>")
    return "\n".join(out)


def atom10(rnd, n, items):
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           '<feed xmlns="http://www.w3.org/2005/Atom">',
           '<title type="html">Atom 1.0 feed %d &lt;b&gt;bold&lt;/b&gt;</title><subtitle>%s</subtitle>'
           '<link rel="self" href="http://example.test/%d/feed"/><link href="http://example.test/%d/"/>'
           "<logo>http://example.test/%d/logo.png</logo><updated>%s</updated>"
           % (n, words(rnd, 6), n, n, n, w3c(rnd))]
    for i in range(items):
        enclosure = ('<link rel="enclosure" href="http://example.test/%d/%d.ogg" length="%d" type="audio/ogg"/>'
                     % (n, i, rnd.randint(1000, 10 ** 7))) if i % 4 == 0 else ""
        out.append('<entry><title>%s</title><link rel="alternate" href="http://example.test/%d/%d"/>%s'
                   '<summary>%s</summary><content type="html">%s</content><updated>%s</updated>'
                   "<published>%s</published><author><name>Author %d</name><uri>http://example.test/a/%d</uri>"
                   "</author></entry>"
                   % (title(rnd, i), n, i, enclosure, words(rnd, 20), description(rnd), w3c(rnd), w3c(rnd), i, i))
    out.append("</feed>")
    return "\n".join(out)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    feeds = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    items = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    os.makedirs(folder, exist_ok=True)
    writers = [rss2, rss1, atom03, atom10]
    for n in range(feeds):
        rnd = random.Random(n)
        text = writers[n % 4](rnd, n, items)
        with open(os.path.join(folder, "feed%04d.xml" % n), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()

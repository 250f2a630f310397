/*
 * Holds five complete feed documents as constant byte strings, one each for RSS 2.0, RSS 1.0, Atom
 * 0.3, Atom 1.0 and RSS 0.91. The parser tests load a string into an XML document, run the parser
 * over it and compare the results with literal values, so an edit here needs the matching edit
 * there. Including the header matters: a const array at namespace scope is local to its file
 * unless an extern declaration comes first.
 */
#include "FeedFixtures.h"

namespace feedtest {

// The first item carries CDATA, escaped markup, hexadecimal and decimal character references and
// two enclosures, so a test can see that the first enclosure wins. The third has no date and an
// enclosure with padded, half-numeric attributes. The last two are advertisements, one with an
// ASCII colon and one with U+FF1A, which leaves three items of five.
const char kRss20Feed[] = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/" xmlns:dc="http://purl.org/dc/elements/1.1/">
 <channel>
  <title>Example &amp; Co</title>
  <link><b>http://e.test/</b></link>
  <description>Channel description</description>
  <pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate>
  <image><url>http://e.test/logo.png</url><title>Logo</title><link>http://e.test/</link></image>
  <item>
   <title><![CDATA[First <b>item</b>]]></title>
   <link>http://e.test/1</link>
   <description>Text &lt;b&gt;bold&lt;/b&gt; &#x263A; &#26085;</description>
   <content:encoded><![CDATA[<p>Full</p>]]></content:encoded>
   <pubDate>Wed, 11 Jun 2003 04:00:00 +0900</pubDate>
   <author>a@e.test (Ann)</author>
   <enclosure url="http://e.test/a.mp3" length="1234" type="audio/mpeg"/>
   <enclosure url="http://e.test/b.mp3" length="5" type="audio/mpeg"/>
  </item>
  <item>
   <title>Second</title>
   <dc:date>2003-06-12T04:00:00Z</dc:date>
   <dc:rights>Not read under the channel</dc:rights>
  </item>
  <item><title>Third without date</title><enclosure url=" x " length=" -12abc" type="t"/></item>
  <item><title>PR: advert</title></item>
  <item><title>AD&#xFF1A;advert</title></item>
 </channel>
</rss>
)";

// Items and the full image element stand beside the channel here, not inside it. The first item
// has two different dates, 05:00 in "dc:date" and 09:00 in "pubDate", so the result shows which
// one was read.
const char kRss10Feed[] = R"(<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/"
         xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:content="http://purl.org/rss/1.0/modules/content/">
 <channel rdf:about="http://e.test/">
  <title>RDF site</title>
  <link>http://e.test/rdf</link>
  <description>About</description>
  <dc:date>2003-06-10T04:00:00+09:00</dc:date>
  <image rdf:resource="http://e.test/logo.png"/>
  <items><rdf:Seq><rdf:li rdf:resource="http://e.test/1"/></rdf:Seq></items>
 </channel>
 <image rdf:about="http://e.test/logo.png"><title>RDF logo</title><url>http://e.test/logo.png</url><link>http://e.test/</link></image>
 <item rdf:about="http://e.test/1">
  <title>One</title><link>http://e.test/1</link><description>d1</description>
  <content:encoded>c1</content:encoded>
  <dc:date>2003-06-10T05:00:00Z</dc:date>
  <pubDate>Tue, 10 Jun 2003 09:00:00 GMT</pubDate>
  <dc:rights>Rights holder</dc:rights>
  <author>Not read beside the channel</author>
  <enclosure url="http://e.test/x" length="3" type="t"/>
 </item>
 <item rdf:about="http://e.test/2"><title>Two</title><dc:creator>x</dc:creator></item>
</rdf:RDF>
)";

// The first entry offers an XHTML link before the HTML one, whose attributes are in upper case, to
// test both the choice by type and the comparison without case. The second has just a plain text
// link, which must give no link at all.
const char kAtom03Feed[] = R"(<?xml version="1.0" encoding="utf-8"?>
<feed version="0.3" xmlns="http://purl.org/atom/ns#">
 <title>Atom03</title>
 <tagline>not read</tagline>
 <link rel="alternate" type="text/html" href="http://e.test/03"/>
 <modified>2003-06-10T04:00:00Z</modified>
 <entry>
  <title>E1</title>
  <link rel="alternate" type="application/xhtml+xml" href="http://e.test/x"/>
  <link rel="ALTERNATE" type="TEXT/HTML" href="http://e.test/e1"/>
  <summary>S1</summary>
  <content type="text/html" mode="escaped">&lt;p&gt;C1&lt;/p&gt;</content>
  <issued>2003-06-10T04:00:00+09:00</issued>
  <author><name>Ann</name><email>ann@e.test</email></author>
 </entry>
 <entry>
  <title>E2</title>
  <link rel="alternate" type="text/plain" href="http://e.test/e2"/>
  <author><email>bob@e.test</email></author>
 </entry>
</feed>
)";

// In the first entry the wanted link has no "rel" and follows a "self" link. In the second an
// empty alternate link comes before the usable one, and an unreadable "updated" stands before a
// good "published".
const char kAtom10Feed[] = R"(<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
 <title type="html">Atom &lt;b&gt;10&lt;/b&gt;</title>
 <subtitle>Sub</subtitle>
 <link rel="self" href="http://e.test/feed"/>
 <link href="http://e.test/10"/>
 <logo>http://e.test/logo10.png</logo>
 <updated>2003-06-10T04:00:00.5-07:00</updated>
 <entry>
  <title>F1</title>
  <link rel="self" href="http://e.test/self"/>
  <link href="http://e.test/f1"/>
  <link rel="enclosure" href="http://e.test/f1.mp3" length="99" type="audio/mpeg"/>
  <link rel="enclosure" href="http://e.test/f2.mp3" length="1" type="audio/mpeg"/>
  <summary>FS</summary>
  <content type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><p>FC</p></div></content>
  <published>2003-06-10T04:00:00Z</published>
  <author><name>Carol</name><uri>http://c.test/</uri><url>http://c.test/url</url></author>
 </entry>
 <entry>
  <title>F2</title>
  <link rel="alternate" href=""/>
  <link rel="related" href="http://e.test/related"/>
  <link rel="Alternate" href="http://e.test/f2"/>
  <link rel="ENCLOSURE" href=""/>
  <updated>garbage</updated>
  <published>2003-06-10T04:00:00Z</published>
 </entry>
</feed>
)";

// The byte E9 sits in an ordinary literal between two raw ones, because a raw string would keep
// the escape as four characters. Alone it is not valid UTF-8, so the text loads properly just when
// the declared ISO-8859-1 is honoured.
const char kRss091WithDoctype[] = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<!-- a comment first -->
<!DOCTYPE rss PUBLIC "-//Netscape Communications//DTD RSS 0.91//EN"
 "%DTD%">
<rss version="0.91">
 <channel>
  <title>Old &amp; gold</title>
  <link>http://e.test/091</link>
  <description>Caf)" "\xE9" R"(</description>
  <language>en-us</language>
  <item><title>Item 091</title><link>http://e.test/091/1</link><description>Plain</description></item>
 </channel>
</rss>
)";

} // namespace feedtest

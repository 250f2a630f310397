<?xml version="1.0" encoding="utf-8"?>
<!-- Renders a site's item store (sitedata, itemroot/item) as the HTML item list: the site header,
     then one bordered block per item whose description and content open on a click. Every feed
     value is written as text. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="utf-8" indent="no"/>

<xsl:template match="/">
<html>
<head>
<meta http-equiv="content-type" content="text/html;charset=utf-8"/>
<title><xsl:value-of select="sitedata/title"/></title>
<style type="text/css">
body { margin: 0; padding: 0; font-size: 10.5pt; }
.site_header { padding: 10px; background-image: url(res://Dunsmere.dll/JPGS/titleback.jpg); background-repeat: repeat; }
.site_title { font-size: x-large; }
.site_date { font-size: small; text-align: right; }
.item_outborder { border: solid 1px #999999; margin: 4px 2px; }
.item_title { padding: 5px; font-weight: bold; cursor: pointer; }
.item_date { font-size: x-small; padding-left: 10px; }
.item_text { display: none; padding: 0.5em; }
</style>
</head>
<body>
<xsl:apply-templates select="sitedata"/>
</body>
</html>
</xsl:template>

<xsl:template match="sitedata">
<div class="site_header">
<div class="site_date">last update:<xsl:value-of select="releasedate"/></div>
<div class="site_title"><xsl:value-of select="title"/></div>
<div class="site_link"><xsl:value-of select="link"/></div>
<div class="site_description"><xsl:value-of select="description"/></div>
</div>
<hr/>
<div id="listtable">
<xsl:apply-templates select="itemroot/item"/>
</div>
</xsl:template>

<xsl:template match="item">
<div class="item_outborder">
<div class="item_title" onclick="var t = this.parentNode.getElementsByTagName('div'); for (var i = 0; i &lt; t.length; ++i) if (t[i].className == 'item_text') t[i].style.display = t[i].style.display == 'block' ? 'none' : 'block';">
<xsl:value-of select="title"/>
<div class="item_date"><xsl:value-of select="releasedate"/></div>
</div>
<div class="item_text"><xsl:value-of select="description"/></div>
<div class="item_text"><xsl:value-of select="content"/></div>
</div>
</xsl:template>

</xsl:stylesheet>

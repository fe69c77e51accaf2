<?xml version="1.0" encoding="UTF-8"?>
<!-- The demo stylesheet: turns samples/hello.xml into a small page. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:h="urn:example:hello" xmlns:m="urn:example:hello:meta"
                exclude-result-prefixes="h m">
  <xsl:output method="xml" indent="yes"/>
  <xsl:param name="audience" select="'everyone'"/>

  <xsl:template match="/h:greeting">
    <page lang="{@lang}" version="{@m:version}" for="{$audience}">
      <xsl:apply-templates/>
    </page>
  </xsl:template>

  <xsl:template match="h:text">
    <title><xsl:value-of select="."/></title>
  </xsl:template>

  <xsl:template match="h:note">
    <p chars="{string-length(.)}"><xsl:value-of select="."/></p>
  </xsl:template>

  <xsl:template match="text()[normalize-space() = '']"/>
</xsl:stylesheet>

<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:ns="urn:ns">
  <xsl:key name="k" match="x" use="@id"/>
  <xsl:param name="p" select="0"/>
  <xsl:variable name="v"><w><xsl:value-of select="count(//x)"/></w></xsl:variable>
  <xsl:template match="/">
    <out n="{$v}" p="{$p}" d="{count(document('other.xml')//p)}" s="{count(document('')/*/*)}">
      <xsl:apply-templates select="//x | //ns:y" mode="m"><xsl:sort select="." order="descending"/></xsl:apply-templates>
      <xsl:for-each select="key('k', 'i2')"><xsl:copy-of select="."/><xsl:number level="any"/></xsl:for-each>
      <xsl:call-template name="t"><xsl:with-param name="n" select="5"/></xsl:call-template>
    </out>
  </xsl:template>
  <xsl:template match="x" mode="m"><xsl:copy><xsl:apply-templates select="@*|node()" mode="m"/></xsl:copy></xsl:template>
  <xsl:template match="ns:y" mode="m"><xsl:element name="e{position()}"><xsl:attribute name="ns:a">1</xsl:attribute></xsl:element></xsl:template>
  <xsl:template name="t"><xsl:param name="n"/><xsl:if test="$n &gt; 0"><xsl:value-of select="format-number($n, '#,##0.0')"/><xsl:call-template name="t"><xsl:with-param name="n" select="$n - 1"/></xsl:call-template></xsl:if></xsl:template>
</xsl:stylesheet>

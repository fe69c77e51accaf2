<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><a><xsl:apply-templates select="/"/><xsl:apply-templates select="/"/></a></xsl:template>
</xsl:stylesheet>

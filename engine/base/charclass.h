// The XML 1.0 character classes for the engine: letters, digits, combining
// characters, extenders and name characters, as 1/0 tests of a code point.
#pragma once

// Code points above U+FFFF and negative values belong to no class.
int isXMLBaseChar(int c);
int isXMLCombiningChar(int c);
int isXMLDigit(int c);
int isXMLExtender(int c);
int isXMLLetter(int c);    // BaseChar or Ideographic
int isXMLNameChar(int c);  // Letter, Digit, '.', '-', '_', ':', CombiningChar or Extender

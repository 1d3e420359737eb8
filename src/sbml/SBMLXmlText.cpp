// Splitting long text nodes of notes and annotations.
#include "sbml/SBMLXmlText.hpp"

#include <string>
#include <vector>

#include <sbml/common/operationReturnValues.h>

LIBSBML_CPP_NAMESPACE_USE

namespace kstr::sbml {

namespace {

// A piece grows to at least this many characters before it ends at the next
// '&': every '&' of a piece then lies within its first kPiece characters, so
// the look-ahead from each costs at most the piece's length.
constexpr size_t kPiece = 256;

bool needsSplit(const XMLNode& child) {
  if (!child.isText()) return false;
  const std::string& text = child.getCharacters();
  return text.size() > kPiece && text.find('&', kPiece) != std::string::npos;
}

// Appends the text's pieces; false when libSBML refuses one.
bool appendPieces(XMLNode& parent, const XMLNode& text) {
  const std::string& chars = text.getCharacters();
  size_t start = 0;
  while (start < chars.size()) {
    const size_t end = chars.find('&', start + kPiece);
    const size_t length = end == std::string::npos ? std::string::npos : end - start;
    if (parent.addChild(XMLNode(chars.substr(start, length), text.getLine(), text.getColumn())) !=
        LIBSBML_OPERATION_SUCCESS) {
      return false;
    }
    if (end == std::string::npos) break;
    start = end;
  }
  return true;
}

// Lays the children out again, each long text as its pieces; true when
// every child went in.
bool layOut(XMLNode& node, const std::vector<XMLNode>& children) {
  for (const XMLNode& child : children) {
    const bool added = needsSplit(child) ? appendPieces(node, child) : node.addChild(child) == LIBSBML_OPERATION_SUCCESS;
    if (!added) return false;
  }
  return true;
}

}  // namespace

void splitLongTexts(XMLNode& node) {
  bool split = false;
  for (unsigned i = 0; i < node.getNumChildren(); ++i) {
    XMLNode& child = node.getChild(i);
    if (needsSplit(child)) {
      split = true;
    } else {
      splitLongTexts(child);
    }
  }
  if (!split) return;
  // The children are laid out again in order, each long text as its pieces:
  // one pass, however many pieces there are.
  std::vector<XMLNode> children;
  children.reserve(node.getNumChildren());
  for (unsigned i = 0; i < node.getNumChildren(); ++i) children.push_back(node.getChild(i));
  if (node.removeChildren() != LIBSBML_OPERATION_SUCCESS) return;
  if (layOut(node, children)) return;
  // A refused child puts the children back as they were: the text stays
  // whole, only slower to write.
  node.removeChildren();
  for (const XMLNode& child : children) node.addChild(child);
}

}  // namespace kstr::sbml

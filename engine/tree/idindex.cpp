// IdIndex: attribute-list declarations from the prolog tokens, and the hash
// from ID value to element that id() reads through the standard provider.
#include "engine/tree/idindex.h"

#include <cstring>

#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"
#include "xmlparser/siphash.h"

namespace {

// Turns attribute-list declarations into a lookup from ID value to element, in two phases. During
// the prolog, declarationToken gathers an element name, an attribute name and a type from
// successive tokens and records them in declared_ when the default token arrives. Once the tree is
// complete, build translates the declared names into the tree's dictionary ids, walks the elements
// and enters their ID values in values_, where find looks them up.
enum : int {
    ROLE_ATTRIBUTE_NAME = 22,
    ROLE_ATTRIBUTE_TYPE_ID = 24,
    ROLE_ATTLIST_ELEMENT_NAME = 34,
};

void assignText(List<char>& to, const char* text)
{
    to.clear();
    for (; *text; ++text)
        to.append(*text);
}

// The name's prefix and local part as ids of tree's dictionary, one word.
std::uint64_t nameKey(Tree& tree, const char* name, int n)
{
    // Without a colon the prefix is kNoNameId and the whole name is the local part; for a:b the
    // two ids come from a and b.
    const char* colon = static_cast<const char*>(std::memchr(name, ':', static_cast<std::size_t>(n)));
    const NameId prefix = colon ? tree.bytesToId(name, static_cast<int>(colon - name)) : kNoNameId;
    const char* local = colon ? colon + 1 : name;
    const NameId localId = tree.bytesToId(local, static_cast<int>(name + n - local));
    return (std::uint64_t(static_cast<std::uint32_t>(prefix)) << 32) | static_cast<std::uint32_t>(localId);
}

std::uint64_t nameKey(const QName& name)
{
    // The uri is left out because a declaration gives just a prefix and a local part. The halves
    // must be packed as in the overload above, since build compares the results of both.
    return (std::uint64_t(static_cast<std::uint32_t>(name.prefix)) << 32) | static_cast<std::uint32_t>(name.local);
}

}  // namespace

// ---- the table ---------------------------------------------------------------------

IdIndex::Table::Table(const Table& other)
{
    // The slots cannot be taken over, since the hashes depend on the table's address. Adding in
    // entry order gives each key the same entry number again, which the payloads of declared_ rely
    // on.
    for (int i = 0; i < other.count(); ++i)
        add(other.key(i), other.keyLength(i), other.payload(i));
}

int IdIndex::Table::find(const char* key, int n) const
{
    const int slots = slots_.count();
    if (!slots)
        return -1;
    // Keyed by the table's address, so that values cannot be chosen in advance to collide.
    const auto h = static_cast<std::uint32_t>(XML_SipHash24(reinterpret_cast<std::uintptr_t>(this), 0, key, static_cast<std::size_t>(n)));
    // The slot count is a power of two, so the mask replaces a modulo, and add keeps at least half
    // of the slots free, so the probe reaches a free one when the key is absent.
    for (int i = static_cast<int>(h & static_cast<std::uint32_t>(slots - 1));; i = (i + 1) & (slots - 1)) {
        const int at = slots_[i] - 1;
        if (at < 0)
            return -1;
        const Entry& e = entries_[at];
        if (e.hash == h && e.length == static_cast<std::uint32_t>(n) &&
            std::memcmp(&pool_[static_cast<int>(e.offset)], key, static_cast<std::size_t>(n)) == 0)
            return at;
    }
}

void IdIndex::Table::rehash(int slots)
{
    slots_.clear();
    for (int i = 0; i < slots; ++i)
        slots_.append(0);
    for (int j = 0; j < entries_.count(); ++j) {
        int i = static_cast<int>(entries_[j].hash & static_cast<std::uint32_t>(slots - 1));
        while (slots_[i])
            i = (i + 1) & (slots - 1);
        slots_[i] = j + 1;
    }
}

bool IdIndex::Table::add(const char* key, int n, std::uint64_t payload)
{
    if (find(key, n) >= 0)
        return false;
    const Entry e{static_cast<std::uint32_t>(pool_.count()), static_cast<std::uint32_t>(n),
                  static_cast<std::uint32_t>(XML_SipHash24(reinterpret_cast<std::uintptr_t>(this), 0, key,
                                                           static_cast<std::size_t>(n))),
                  payload};
    for (int i = 0; i < n; ++i)
        pool_.append(key[i]);
    entries_.append(e);
    const int slots = slots_.count();
    // The new entry is already counted: the ninth one in 16 slots gives 18 > 16, and rehash then
    // places it together with the others in 32 slots.
    if (entries_.count() * 2 > slots) {
        rehash(slots ? slots * 2 : 16);
    } else {
        int i = static_cast<int>(e.hash & static_cast<std::uint32_t>(slots - 1));
        while (slots_[i])
            i = (i + 1) & (slots - 1);
        // The new entry is the last one, so the count equals its number plus one, the form in
        // which slots store entries.
        slots_[i] = entries_.count();
    }
    return true;
}

// ---- the index -------------------------------------------------------------------

IdIndex::IdIndex(const IdIndex& other) : Allocated(), declared_(other.declared_)
{
    // Keys without the separator byte 1 are the element types that have an ID attribute, so
    // idTypes_ can be rebuilt from the copied table alone.
    for (int i = 0; i < declared_.count(); ++i)
        if (!std::memchr(declared_.key(i), 1, static_cast<std::size_t>(declared_.keyLength(i))))
            idTypes_.append(i);
}

IdIndex::~IdIndex() = default;

void IdIndex::declarationToken(int role, const char* text)
{
    switch (role) {
    case ROLE_ATTLIST_ELEMENT_NAME:
        assignText(element_, text);
        break;
    case ROLE_ATTRIBUTE_NAME:
        assignText(attribute_, text);
        // Forgets the type of the attribute before, so that an ID type counts just for the name it
        // follows. element_ is kept, as one list may declare several attributes.
        isId_ = false;
        break;
    case ROLE_ATTRIBUTE_TYPE_ID:
        isId_ = true;
        break;
    default: {
        // The default (#IMPLIED, #REQUIRED, a value, #FIXED) ends one attribute's declaration.
        if (!element_.count() || !attribute_.count())
            break;
        List<char> pair{5};
        for (int i = 0; i < element_.count(); ++i)
            pair.append(element_[i]);
        pair.append('\1');
        for (int i = 0; i < attribute_.count(); ++i)
            pair.append(attribute_[i]);
        // Attributes of other types are recorded too, so that a later declaration of the same
        // attribute as an ID finds the pair taken and has no effect.
        if (!declared_.add(&pair[0], pair.count(), 0))
            break;  // declared before: the first declaration binds
        const int pairEntry = declared_.find(&pair[0], pair.count());
        // Namespace declarations are never IDs.
        const int n = attribute_.count();
        // Matches xmlns and xmlns:p but not xmlnsp; the length test comes first, so attribute_[5]
        // is read only when it exists.
        const bool xmlns = n >= 5 && std::memcmp(&attribute_[0], "xmlns", 5) == 0 && (n == 5 || attribute_[5] == ':');
        // add refuses an element type that already has an ID attribute, so the first one stays.
        // The payload leads build back to the pair and thereby to the attribute's name.
        if (isId_ && !xmlns && declared_.add(&element_[0], element_.count(), static_cast<std::uint64_t>(pairEntry)))
            idTypes_.append(declared_.count() - 1);
        break;
    }
    }
}

void IdIndex::build(Tree& tree)
{
    // Element type to its ID attribute, both as dictionary ids.
    Table types;
    for (int i = 0; i < idTypes_.count(); ++i) {
        const int type = idTypes_[i];
        const int pair = static_cast<int>(declared_.payload(type));
        const int elementLength = declared_.keyLength(type);
        const std::uint64_t elementKey = nameKey(tree, declared_.key(type), elementLength);
        // Skips the element name and the separator: for element doc and attribute id the pair has
        // 6 bytes, so the attribute starts at offset 4 and has 6 - 3 - 1 = 2 bytes.
        const std::uint64_t attributeKey = nameKey(tree, declared_.key(pair) + elementLength + 1,
                                                   declared_.keyLength(pair) - elementLength - 1);
        types.add(reinterpret_cast<const char*>(&elementKey), sizeof elementKey, attributeKey);
    }
    walkSubtree(&tree.getRoot(), WALK_NO_NAMESPACES, false, [&](Vertex* v, bool entering) {
        // Elements are handled on entry, thus in document order, and since add refuses a key it
        // already has, the first element keeps a repeated value.
        if (!entering || !v->isElementKind())
            return 0;
        Element* e = toE(v);
        const std::uint64_t elementKey = nameKey(e->name);
        const int type = types.find(reinterpret_cast<const char*>(&elementKey), sizeof elementKey);
        if (type < 0)
            return 0;
        const std::uint64_t attributeKey = types.payload(type);
        for (int i = 0; i < e->atts.count(); ++i) {
            Attribute* a = e->atts.att(i);
            if (nameKey(a->name) != attributeKey)
                continue;
            const int n = a->textLength();
            // Empty values are not entered. The table copies the value's bytes but holds the
            // element as a bare address, so the index must not be used after the elements are
            // freed.
            if (n)
                values_.add(a->text(), n, reinterpret_cast<std::uintptr_t>(e));
            break;
        }
        return 0;
    });
}

Element* IdIndex::find(const char* value) const
{
    // Before build has run the table has no slots, and each lookup answers null.
    const int entry = values_.find(value, static_cast<int>(std::strlen(value)));
    return entry < 0 ? nullptr : reinterpret_cast<Element*>(static_cast<std::uintptr_t>(values_.payload(entry)));
}

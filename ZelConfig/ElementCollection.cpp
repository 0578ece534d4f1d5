#include "ZelConfig/ElementCollection.h"

#include "qv4/nt/Variant.h"

// Asks item() for the position, passing the integer variant as both name and index, then narrows
// the IDispatch to IHTMLElement; any failure gives null.
qv4::NtHtmlElement collectionElementAt(const qv4::ComPtr<IHTMLElementCollection>& collection, int index)
{
    if (!collection)
        return {};
    const qv4::Variant position = qv4::Variant::fromInt32(index);
    qv4::ComPtr<IDispatch> item;
    if (FAILED(collection->item(position.raw(), position.raw(), item.put())) || !item)
        return {};
    return qv4::ComPtr<IHTMLElement>(item);
}

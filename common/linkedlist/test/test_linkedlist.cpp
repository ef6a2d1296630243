/*
 * Exercises an intrusive doubly linked list whose cells join a ring through the list's anchor
 * cell; each cell records its owning list and the object it stands for. Cells either live inside
 * caller records, or the list allocates them for bare objects through the object push calls and
 * the pool. The tests check the ring both ways after each change, that a cell belongs to at most
 * one list, how null and detached cells are refused, and that a visitor callback may free the cell
 * it is given. They also check that clearing and removing free only the cells the list allocated,
 * and that their memory goes back to the allocator.
 */
#include <gtest/gtest.h>

#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "linkedlist.h"

namespace {

// A caller record with an embedded cell, the case where the list does not allocate the cell.
struct Record {
    int value = 0;
    sCell_T cell{};
    // The cell's object pointer goes back to the record, which is how values() and the visitors
    // get from a cell to its record.
    Record(int v = 0) : value(v) { cell.object = this; }
};

// A global count of destructor calls; each test that checks it resets it first.
int destroyed = 0;
// The destructor for ints owned by list-allocated cells; it frees the int and counts.
void countingDestructor(void *object)
{
    destroyed++;
    delete static_cast<int *>(object);
}
// Counts without freeing, for objects that are null or owned elsewhere.
void countOnly(void *) { destroyed++; }

// Walks the list through the public accessors, which give null past the tail, and collects each
// record's value.
std::vector<int> values(sLinkedList_T *list)
{
    std::vector<int> out;
    for (sCell_T *c = List_getHead(list); c; c = List_getNext(c))
        out.push_back(static_cast<Record *>(c->object)->value);
    return out;
}

// Checks the ring both ways against the expected cells, head to tail: every
// cell linked to its neighbours, owned by the list, and the count right.
void expectRing(sLinkedList_T *list, const std::vector<sCell_T *> &cells)
{
    ASSERT_EQ(List_nElem(list), cells.size());
    // The raw links run through the anchor, which is not an element, so both walks must end back
    // at it.
    const sCell_T *anchor = &list->sAnchor;
    const sCell_T *c = anchor->pNext;
    for (sCell_T *expected : cells) {
        ASSERT_EQ(c, expected);
        EXPECT_EQ(c->pContainer, list);
        // Each cell's next must point back to it. Together with the backward walk, this proves the
        // two directions agree.
        EXPECT_EQ(c->pNext->pPrev, c);
        c = c->pNext;
    }
    EXPECT_EQ(c, anchor);
    c = anchor->pPrev;
    for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
        ASSERT_EQ(c, *it);
        c = c->pPrev;
    }
    EXPECT_EQ(c, anchor);
}

// Each test gets a freshly initialised list on the fixture.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(List_init(&list), QOV_SUCCESS); }
    sLinkedList_T list;
};

TEST_F(ListTest, PushFrontAndBackKeepOrderAndCount)
{
    Record a(1), b(2), c(3);
    EXPECT_EQ(List_pushBack(&list, &b.cell), QOV_SUCCESS);
    EXPECT_EQ(List_pushFront(&list, &a.cell), QOV_SUCCESS);
    EXPECT_EQ(List_pushBack(&list, &c.cell), QOV_SUCCESS);
    EXPECT_EQ(values(&list), (std::vector<int>{1, 2, 3}));
    expectRing(&list, {&a.cell, &b.cell, &c.cell});
    EXPECT_EQ(List_getHead(&list), &a.cell);
    EXPECT_EQ(List_getTail(&list), &c.cell);
    // At the head and the tail, the accessors give null instead of the anchor.
    EXPECT_EQ(List_getPrev(&a.cell), nullptr);
    EXPECT_EQ(List_getNext(&c.cell), nullptr);
    EXPECT_EQ(List_getPrev(&c.cell), &b.cell);
    EXPECT_EQ(b.cell.pContainer, &list);
    EXPECT_FALSE(List_isEmpty(&list));
}

TEST_F(ListTest, DetachRelinksTheNeighboursWhereverTheCellSits)
{
    // Head, middle and tail: each detach leaves a consistent ring.
    const struct {
        // The position of the cell to detach and the indices expected to remain, in order.
        int index;
        std::vector<int> left;
    } cases[] = {{0, {1, 2}}, {1, {0, 2}}, {2, {0, 1}}};
    for (const auto &c : cases) {
        // A new three-record ring for each case, so one detach does not affect the next.
        Record r[3] = {Record(0), Record(1), Record(2)};
        sLinkedList_T ring;
        List_init(&ring);
        for (Record &x : r)
            List_pushBack(&ring, &x.cell);
        EXPECT_EQ(List_detach(&r[c.index].cell), QOV_SUCCESS);
        expectRing(&ring, {&r[c.left[0]].cell, &r[c.left[1]].cell});
        // A detached cell has every list link cleared, which is what lets it be pushed again
        // later.
        EXPECT_EQ(r[c.index].cell.pContainer, nullptr);
        EXPECT_EQ(r[c.index].cell.pPrev, nullptr);
        EXPECT_EQ(r[c.index].cell.pNext, nullptr);
        EXPECT_EQ(r[c.index].cell.object, &r[c.index]);  // the object link stays
    }
}

TEST_F(ListTest, CellInAListCannotBePushedAgainUntilDetached)
{
    sLinkedList_T other;
    List_init(&other);
    Record a(1);
    ASSERT_EQ(List_pushBack(&list, &a.cell), QOV_SUCCESS);
    // A cell with an owner is refused by any push, even to its own list, and neither list changes.
    EXPECT_EQ(List_pushBack(&other, &a.cell), QOV_ERROR_WRONG_STATE);
    EXPECT_EQ(List_pushFront(&list, &a.cell), QOV_ERROR_WRONG_STATE);
    expectRing(&list, {&a.cell});
    expectRing(&other, {});
    EXPECT_EQ(a.cell.pContainer, &list);

    EXPECT_EQ(List_detach(&a.cell), QOV_SUCCESS);
    EXPECT_EQ(a.cell.pContainer, nullptr);
    EXPECT_EQ(a.cell.pNext, nullptr);
    // Detaching a second time is refused, since the cell no longer has an owner.
    EXPECT_EQ(List_detach(&a.cell), QOV_ERROR_WRONG_STATE);
    EXPECT_EQ(List_pushBack(&other, &a.cell), QOV_SUCCESS);
    EXPECT_EQ(List_nElem(&other), 1u);
    EXPECT_EQ(List_nElem(&list), 0u);
}

// Null lists and cells are refused with QOV_ERROR_INVALID_ARGUMENT, lookups give null, and a null
// list counts as empty with zero elements.
TEST_F(ListTest, NullArguments)
{
    Record a;
    EXPECT_EQ(List_init(nullptr), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(List_clear(nullptr), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(List_clearObjects(&list, nullptr), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(List_clearObjects(nullptr, countOnly), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(List_initPool(nullptr, 2, nullptr, nullptr), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(List_remove(nullptr), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(List_removeObject(nullptr, countOnly), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(List_pushFront(&list, nullptr), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(List_pushFrontObject(nullptr, &a), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(List_pushBack(nullptr, &a.cell), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(List_pushBack(&list, nullptr), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(List_pushBackObject(nullptr, &a), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(List_detach(nullptr), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(List_removeObject(&a.cell, nullptr), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(List_popFront(nullptr), nullptr);
    EXPECT_EQ(List_popBack(nullptr), nullptr);
    EXPECT_EQ(List_getHead(nullptr), nullptr);
    EXPECT_EQ(List_getTail(nullptr), nullptr);
    EXPECT_EQ(List_getHead(&list), nullptr);
    EXPECT_EQ(List_getTail(&list), nullptr);
    EXPECT_EQ(List_getNext(nullptr), nullptr);
    EXPECT_EQ(List_getPrev(nullptr), nullptr);
    EXPECT_EQ(List_visitor(nullptr, nullptr, ListVisitor_findPointer), nullptr);
    EXPECT_TRUE(List_isEmpty(nullptr));
    EXPECT_EQ(List_nElem(nullptr), 0u);
    // A cell that was never pushed has no neighbours, and removing it is a wrong-state error
    // instead of a null error.
    EXPECT_EQ(List_getNext(&a.cell), nullptr);  // in no list
    EXPECT_EQ(List_getPrev(&a.cell), nullptr);
    EXPECT_EQ(List_remove(&a.cell), QOV_ERROR_WRONG_STATE);
    destroyed = 0;
    // The removal is refused before the destructor would run.
    EXPECT_EQ(List_removeObject(&a.cell, countOnly), QOV_ERROR_WRONG_STATE);
    EXPECT_EQ(destroyed, 0);  // nothing removed, nothing destroyed
}

TEST_F(ListTest, PopOnEmptyListGivesNullAndKeepsCount)
{
    EXPECT_EQ(List_popFront(&list), nullptr);
    EXPECT_EQ(List_popBack(&list), nullptr);
    EXPECT_EQ(List_nElem(&list), 0u);
    EXPECT_TRUE(List_isEmpty(&list));

    Record a(1), b(2);
    List_pushBack(&list, &a.cell);
    List_pushBack(&list, &b.cell);
    // A popped cell leaves with no owner; pops take from the matching end.
    EXPECT_EQ(List_popBack(&list), &b.cell);
    EXPECT_EQ(b.cell.pContainer, nullptr);
    EXPECT_EQ(List_popFront(&list), &a.cell);
    EXPECT_TRUE(List_isEmpty(&list));
}

// Detaches and destroys the visited record: the visit must not touch it again.
QOV_BOOL8 detachAndDelete(void *object, void *)
{
    Record *record = static_cast<Record *>(object);
    // The record is detached before it is deleted, so the list never holds a freed cell.
    List_detach(&record->cell);
    delete record;
    return QOV_TRUE;
}

// The visit continues on QOV_TRUE. For the wanted value it returns 2 and not QOV_FALSE, which
// proves that any value other than QOV_TRUE stops it.
QOV_BOOL8 stopAt(void *object, void *param)
{
    int wanted = *static_cast<int *>(param);
    int value = static_cast<Record *>(object)->value;
    if (value == wanted)
        return 2;  // any answer but QOV_TRUE stops
    return QOV_TRUE;
}

TEST_F(ListTest, VisitorStopsOnAnyAnswerButTrue)
{
    Record a(1), b(2), c(3);
    List_pushBack(&list, &a.cell);
    List_pushBack(&list, &b.cell);
    List_pushBack(&list, &c.cell);
    int wanted = 2;
    // The visit stops at the record with value 2 and returns its cell; when no record matches, the
    // result is null.
    EXPECT_EQ(List_visitor(&list, &wanted, stopAt), &b.cell);
    wanted = 7;
    EXPECT_EQ(List_visitor(&list, &wanted, stopAt), nullptr);
    // findPointer compares each cell's object with the parameter; a record's address is its cell's
    // object.
    EXPECT_EQ(List_visitor(&list, &c, ListVisitor_findPointer), &c.cell);
    // A null callback visits nothing and returns null.
    EXPECT_EQ(List_visitor(&list, nullptr, nullptr), nullptr);
}

TEST_F(ListTest, VisitorMayDetachAndFreeEveryCell)
{
    for (int i = 0; i < 4; i++)
        List_pushBack(&list, &(new Record(i))->cell);
    // The visit passes only if the visitor takes the next link before calling back, because each
    // callback frees the current cell's record.
    EXPECT_EQ(List_visitor(&list, nullptr, detachAndDelete), nullptr);  // ASan: no use after free
    expectRing(&list, {});
}

// Frees the whole record, cell included, and counts the call.
void deleteRecord(void *object)
{
    destroyed++;
    delete static_cast<Record *>(object);
}

// The usual teardown of a list of records: the destructor frees the record
// that embeds the cell, so the list must be done with the cell before.
TEST_F(ListTest, ClearObjectsDestroysRecordsThatEmbedTheirCells)
{
    destroyed = 0;
    for (int i = 0; i < 3; i++)
        List_pushBack(&list, &(new Record(i))->cell);
    // The three records are freed through their embedded cells, so the list must not touch a cell
    // after handing its object to the destructor.
    EXPECT_EQ(List_clearObjects(&list, deleteRecord), QOV_SUCCESS);
    EXPECT_EQ(destroyed, 3);
    expectRing(&list, {});

    Record *one = new Record(7);
    List_pushBack(&list, &one->cell);
    // Removing a single embedded cell with its object follows the same rule.
    EXPECT_EQ(List_removeObject(&one->cell, deleteRecord), QOV_SUCCESS);
    EXPECT_EQ(destroyed, 4);
    expectRing(&list, {});
}

TEST_F(ListTest, ListAllocatedCellsAreFreedWithTheirObjects)
{
    destroyed = 0;
    // The object push calls allocate a cell for a bare int; the list owns that cell and frees it
    // when the object is removed.
    ASSERT_EQ(List_pushBackObject(&list, new int(1)), QOV_SUCCESS);
    ASSERT_EQ(List_pushFrontObject(&list, new int(0)), QOV_SUCCESS);
    EXPECT_EQ(*static_cast<int *>(List_getHead(&list)->object), 0);
    // The destructor gets the tail's object, 1, and the head stays.
    EXPECT_EQ(List_removeObject(List_getTail(&list), countingDestructor), QOV_SUCCESS);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(List_clearObjects(&list, countingDestructor), QOV_SUCCESS);
    EXPECT_EQ(destroyed, 2);
    EXPECT_TRUE(List_isEmpty(&list));  // LeakSanitizer checks the cells
}

void *makeInt(void *param) { return new int(*static_cast<int *>(param)); }
void *makeNext(void *param) { return new int(++*static_cast<int *>(param)); }

TEST_F(ListTest, PoolAllocatesConstructedObjects)
{
    int seed = 5;
    // Three cells, each holding a new int made from the seed, so all three read 5.
    ASSERT_EQ(List_initPool(&list, 3, &seed, makeInt), QOV_SUCCESS);
    EXPECT_EQ(List_nElem(&list), 3u);
    for (sCell_T *c = List_getHead(&list); c; c = List_getNext(c))
        EXPECT_EQ(*static_cast<int *>(c->object), 5);
    destroyed = 0;
    EXPECT_EQ(List_clearObjects(&list, countingDestructor), QOV_SUCCESS);
    EXPECT_EQ(destroyed, 3);

    // Without a constructor the pool cells hold null objects, and a plain clear frees those cells.
    ASSERT_EQ(List_initPool(&list, 2, nullptr, nullptr), QOV_SUCCESS);
    EXPECT_EQ(List_getHead(&list)->object, nullptr);
    EXPECT_EQ(List_clear(&list), QOV_SUCCESS);

    // Objects are appended in the order they are constructed.
    int counter = 0;
    // makeNext increments the shared counter on each call, so the order 1, 2, 3 shows the objects
    // are appended in the order they are made.
    ASSERT_EQ(List_initPool(&list, 3, &counter, makeNext), QOV_SUCCESS);
    std::vector<int> order;
    for (sCell_T *c = List_getHead(&list); c; c = List_getNext(c))
        order.push_back(*static_cast<int *>(c->object));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(List_clearObjects(&list, countingDestructor), QOV_SUCCESS);
}

// Clearing must never free a cell that lives inside a caller's record.
TEST_F(ListTest, ClearAndRemoveLeaveEmbeddedCellsToTheirRecords)
{
    // The heap record's cell is not at its start, so freeing the cell would pass an interior
    // pointer.
    Record *heap = new Record(1);  // ASan reports a free of an interior pointer
    Record stack(2);
    List_pushBack(&list, &heap->cell);
    List_pushBack(&list, &stack.cell);
    // Clearing unlinks both embedded cells and clears their owner without freeing either.
    EXPECT_EQ(List_clear(&list), QOV_SUCCESS);
    EXPECT_TRUE(List_isEmpty(&list));
    EXPECT_EQ(heap->cell.pContainer, nullptr);
    EXPECT_EQ(stack.cell.pContainer, nullptr);

    List_pushBack(&list, &heap->cell);
    // Removing an embedded cell only unlinks it, so the record and its value survive.
    EXPECT_EQ(List_remove(&heap->cell), QOV_SUCCESS);
    EXPECT_EQ(heap->value, 1);
    EXPECT_EQ(List_pushBack(&list, &heap->cell), QOV_SUCCESS);  // still usable
    // The cell is detached before the record is freed, so the list does not hold a dangling cell.
    List_detach(&heap->cell);
    delete heap;
}

#if defined(__GLIBC__)
// Bytes the allocator has handed out and not got back (chunks it keeps in its
// per-thread cache for reuse still count).
long bytesInUse() { return static_cast<long>(mallinfo2().uordblks); }

// Every way a list lets go of its cells gives back what it allocated for them.
TEST_F(ListTest, ReleasedCellsGoBackToTheAllocator)
{
    // A name for the failure message and a way to release every cell of the list.
    struct Case {
        const char *how;
        void (*release)(sLinkedList_T *);
    };
    // Each case empties the list in a different way. The two remove loops go until the head is
    // null, one from the head and one from the tail.
    const Case cases[] = {
        {"clear", [](sLinkedList_T *l) { List_clear(l); }},
        {"clear objects", [](sLinkedList_T *l) { List_clearObjects(l, countOnly); }},
        {"remove", [](sLinkedList_T *l) { while (List_getHead(l)) List_remove(List_getHead(l)); }},
        {"remove objects",
         [](sLinkedList_T *l) { while (List_getHead(l)) List_removeObject(List_getTail(l), countOnly); }},
    };
    for (const auto &c : cases) {
        // The baseline is taken anew in each case, so what earlier cases left in the cache is not
        // counted.
        const long before = bytesInUse();
        ASSERT_EQ(List_initPool(&list, 64, nullptr, nullptr), QOV_SUCCESS);
        // 64 pool cells plus one pushed cell, all allocated by the list.
        ASSERT_EQ(List_pushFrontObject(&list, nullptr), QOV_SUCCESS);
        // Bytes gained by the allocation: the cells, plus whatever the list allocates with them.
        const long held = bytesInUse() - before;
        c.release(&list);
        // GTEST_SKIP ends the whole test, not only this case, when the pool did not move the
        // count.
        if (held <= 0)  // the sanitizer then checks for leaks itself
            GTEST_SKIP() << "cells come from another allocator (a sanitizer's)";
        // The allocator caches a few freed chunks; a leak keeps them all.
        EXPECT_LT(bytesInUse() - before, held / 4) << c.how;
        // Releasing must also leave the list empty, and not just free memory.
        EXPECT_TRUE(List_isEmpty(&list)) << c.how;
    }
}
#endif

}  // namespace

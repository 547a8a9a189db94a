// The console's editing surface: the editor library brings undo, input methods,
// selection and rendering that stays fast on long drafts; every SQL behaviour on
// top of it (colours, pairs, completion, find, line commands, formatting) comes
// from editorRules so it behaves the same wherever it is tested.
import { forwardRef, useCallback, useEffect, useId, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { Annotation, Compartment, EditorState, StateEffect, StateField, type Extension, type Text } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, keymap, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import type { TableSchema } from '../../platform/commands';
import { textChange } from '../../components/textChange';
import {
  autoCloseBracket,
  completeAt,
  currentMatch,
  errorSpan,
  findMatches,
  findStatus,
  formatSql,
  indentAfterEnter,
  matchBracketIn,
  moveLines,
  rescanTokens,
  replaceAllMatches,
  replaceMatch,
  scanTokens,
  spanAt,
  spanEnd,
  spanKind,
  toggleLineComments,
  type CompletionItem,
  type TextEdit,
  type TextMatch,
  type TokenSpans,
} from './editorRules';
import './sqlEditor.css';

/** A selection as UTF-16 string offsets into the text; start === end is a caret. */
export interface EditorSelection {
  start: number;
  end: number;
}

export interface SqlEditorProps {
  /** The query tab's draft; the editor never keeps a second copy that could drift. */
  value: string;
  /** Every edit, typed or made by an editor command, arrives here with the new text. */
  onChange(text: string): void;
  onSelectionChange?(selection: EditorSelection): void;
  /** Ctrl/Cmd+Enter asks for 'current' (selection or statement at the caret), Ctrl/Cmd+Shift+Enter for 'all'. */
  onRun?(mode: 'current' | 'all'): void;
  /** Table schemas for completion, asked for on first use; the caller keeps them per connection. */
  loadSchemas?(): Promise<TableSchema[]>;
  /** Offset of a token the server reported as the parse error, marked until the text changes. */
  errorOffset?: number | null;
  readOnly?: boolean;
  /** Grow to fill the pane (split layout) instead of the default six rows. */
  fill?: boolean;
  /**
   * Which document `value` belongs to (the query tab's id). Each document keeps its
   * own undo history; without it an outside change is one more undoable edit.
   */
  docKey?: string;
  /** Whose schemas are cached (the connection's id): a change drops them. */
  schemaKey?: string;
  /** While a run is in flight, completion, comment toggling and formatting are off. */
  running?: boolean;
}

export interface SqlEditorHandle {
  focus(): void;
  getSelection(): EditorSelection;
  setSelection(selection: EditorSelection): void;
  /** The "Format SQL" command, for a toolbar button; the same as Ctrl/Cmd+Shift+F. */
  format(): void;
}

const EDITOR_TOOLTIP =
  'Ctrl/Cmd+Enter runs the selection (or the statement under the cursor); Ctrl/Cmd+Shift+Enter runs all; Ctrl+Space completes; Ctrl/Cmd+/ toggles line comments';

const KIND_GLYPH: Record<CompletionItem['kind'], string> = { keyword: 'K', function: 'ƒ', type: 'T', table: '▤', column: '•' };

/** Changes that mirror the draft from outside: they are not echoed back through onChange. */
const fromOutside = Annotation.define<boolean>();

// ---- decorations

/** A document's text, built once per document version however many readers ask. */
const texts = new WeakMap<Text, string>();
function docText(doc: Text): string {
  let t = texts.get(doc);
  if (t === undefined) {
    t = doc.toString();
    texts.set(doc, t);
  }
  return t;
}

const setErrorOffset = StateEffect.define<number | null>();
/** The server's error offset; any edit ends it, as the text it pointed into is gone. */
const errorField = StateField.define<number | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setErrorOffset)) return e.value;
    return tr.docChanged ? null : value;
  },
});

interface FindMarks {
  matches: readonly TextMatch[];
  current: number;
}
const setFindMarks = StateEffect.define<FindMarks>();
const findField = StateField.define<FindMarks>({
  create: () => ({ matches: [], current: -1 }),
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setFindMarks)) return e.value;
    // Marks from an older text would point at the wrong characters until the bar recomputes.
    return tr.docChanged ? { matches: [], current: -1 } : value;
  },
});

const TOKEN_MARKS: Record<string, Decoration> = {
  comment: Decoration.mark({ class: 'tok-comment' }),
  string: Decoration.mark({ class: 'tok-string' }),
  number: Decoration.mark({ class: 'tok-number' }),
  keyword: Decoration.mark({ class: 'tok-keyword' }),
};
const BRACKET_MARK = Decoration.mark({ class: 'tok-bracket' });
const ERROR_MARK = Decoration.mark({ class: 'tok-error' });
const MATCH_MARK = Decoration.mark({ class: 'sql-find-match' });
const CURRENT_MATCH_MARK = Decoration.mark({ class: 'sql-find-match sql-find-current' });

/**
 * Tokenises the whole text once per edit (one linear pass over flat arrays) and
 * draws only what is on screen, so long drafts cost a scan, not a redraw.
 */
class SqlHighlighter {
  text = '';
  spans: TokenSpans;
  tokens: DecorationSet = Decoration.none;
  marks: DecorationSet = Decoration.none;

  constructor(view: EditorView) {
    this.text = docText(view.state.doc);
    this.spans = scanTokens(this.text);
    this.build(view);
  }

  update(u: ViewUpdate) {
    if (u.docChanged) {
      this.text = docText(u.state.doc);
      let fromA = Infinity;
      let toA = -1;
      let toB = -1;
      u.changes.iterChangedRanges((fa, ta, _fb, tb) => {
        fromA = Math.min(fromA, fa);
        toA = Math.max(toA, ta);
        toB = Math.max(toB, tb);
      });
      this.spans = toA < 0 ? this.spans : rescanTokens(this.spans, this.text, fromA, toA, toB);
    }
    const marksChanged = u.startState.field(errorField) !== u.state.field(errorField) || u.startState.field(findField) !== u.state.field(findField);
    if (u.docChanged || u.viewportChanged || u.selectionSet || marksChanged) this.build(u.view);
  }

  private build(view: EditorView) {
    const spans = this.spans;
    const ranges = [];
    for (const { from, to } of view.visibleRanges) {
      if (spans.count === 0) break;
      for (let i = spanAt(spans, from); i < spans.count && spans.starts[i]! < to; i++) {
        const mark = TOKEN_MARKS[spanKind(spans, i)];
        if (!mark) continue;
        const start = Math.max(spans.starts[i]!, from);
        const end = Math.min(spanEnd(spans, i), to);
        if (end > start) ranges.push(mark.range(start, end));
      }
    }
    this.tokens = Decoration.set(ranges);

    const marks = [];
    const sel = view.state.selection.main;
    if (sel.empty) {
      const pair = matchBracketIn(this.text, spans, sel.head);
      if (pair) marks.push(BRACKET_MARK.range(pair[0], pair[0] + 1), BRACKET_MARK.range(pair[1], pair[1] + 1));
    }
    const err = errorSpan(spans, view.state.field(errorField));
    if (err >= 0 && spanEnd(spans, err) > spans.starts[err]!) marks.push(ERROR_MARK.range(spans.starts[err]!, spanEnd(spans, err)));
    const find = view.state.field(findField);
    if (find.matches.length > 0) {
      for (const { from, to } of view.visibleRanges) {
        let lo = 0;
        let hi = find.matches.length;
        while (lo < hi) {
          const mid = (lo + hi) >> 1;
          if (find.matches[mid]!.end <= from) lo = mid + 1;
          else hi = mid;
        }
        for (let i = lo; i < find.matches.length && find.matches[i]!.start < to; i++) {
          const m = find.matches[i]!;
          if (m.end > m.start) marks.push((i === find.current ? CURRENT_MATCH_MARK : MATCH_MARK).range(m.start, m.end));
        }
      }
    }
    this.marks = Decoration.set(marks, true);
  }
}

const highlighter = ViewPlugin.fromClass(SqlHighlighter, {
  provide: (plugin) => [
    EditorView.decorations.of((view) => view.plugin(plugin)?.tokens ?? Decoration.none),
    EditorView.decorations.of((view) => view.plugin(plugin)?.marks ?? Decoration.none),
  ],
});

// The library's own bindings for the keys this editor defines itself are left out,
// so nothing second-guesses the rules (Enter, comments, line moves, bracket jumps).
const OWN_KEYS = new Set(['Enter', 'Mod-Enter', 'Mod-/', 'Alt-A', 'Shift-Alt-a', 'Alt-ArrowUp', 'Alt-ArrowDown', 'Shift-Mod-\\', 'Mod-i']);
const libraryKeys = keymap.of([...defaultKeymap.filter((b) => !b.key || !OWN_KEYS.has(b.key)), ...historyKeymap]);

// ---- the component

interface OpenCompletion {
  range: { start: number; end: number };
  items: CompletionItem[];
  activeIndex: number;
  left: number;
  top: number;
}

interface FindState {
  open: boolean;
  query: string;
  replacement: string;
  caseSensitive: boolean;
  index: number;
}

/** The smallest single change that turns `from` into `to`, so undo and the caret stay local. */
export const SqlEditor = forwardRef<SqlEditorHandle, SqlEditorProps>(function SqlEditor(props, ref) {
  const wrapper = useRef<HTMLDivElement>(null);
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  /** The last text the draft is known to hold, so our own echo is not applied twice. */
  const known = useRef(props.value);
  const keyRef = useRef(props.docKey);
  const savedStates = useRef(new Map<string, EditorState>());
  const editable = useRef(new Compartment());

  const [completion, setCompletionState] = useState<OpenCompletion | null>(null);
  const completionRef = useRef<OpenCompletion | null>(null);
  const setCompletion = (c: OpenCompletion | null) => {
    completionRef.current = c;
    setCompletionState(c);
  };
  const schemas = useRef<{ key: string | undefined; tables: Promise<TableSchema[]> } | null>(null);

  const [find, setFindState] = useState<FindState>({ open: false, query: '', replacement: '', caseSensitive: false, index: -1 });
  const findRef = useRef(find);
  const setFind = (f: FindState) => {
    findRef.current = f;
    setFindState(f);
  };
  const [docVersion, setDocVersion] = useState(0);
  const findInput = useRef<HTMLInputElement>(null);

  const editableExtension = (readOnly: boolean | undefined): Extension => [EditorState.readOnly.of(!!readOnly), EditorView.editable.of(!readOnly)];

  const apply = useCallback((view: EditorView, edit: TextEdit, userEvent: string) => {
    const change = textChange(docText(view.state.doc), edit.text);
    view.dispatch({
      changes: change.from === change.to && change.insert === '' ? undefined : change,
      selection: { anchor: edit.start, head: edit.end },
      scrollIntoView: true,
      userEvent,
    });
  }, []);

  const loadTables = useCallback((): Promise<TableSchema[]> => {
    const key = propsRef.current.schemaKey;
    if (schemas.current && schemas.current.key === key) return schemas.current.tables;
    const load = propsRef.current.loadSchemas;
    // A failed or unreadable answer counts as no tables, and is kept like any other.
    const tables = load ? load().then((t) => (Array.isArray(t) ? t : []), () => []) : Promise.resolve([]);
    schemas.current = { key, tables };
    return tables;
  }, []);

  const computeCompletion = useCallback((view: EditorView, tables: TableSchema[]): OpenCompletion | null => {
    const head = view.state.selection.main.head;
    const c = completeAt(docText(view.state.doc), head, tables);
    if (c.items.length === 0) return null;
    const at = view.coordsAtPos(c.range.start) ?? view.coordsAtPos(head);
    const box = wrapper.current?.getBoundingClientRect();
    const left = at && box ? at.left - box.left : 0;
    const top = at && box ? at.bottom - box.top + 2 : 0;
    return { range: c.range, items: c.items, activeIndex: 0, left, top };
  }, []);

  const openCompletion = useCallback(
    (view: EditorView) => {
      if (propsRef.current.running || propsRef.current.readOnly) return;
      void loadTables().then((tables) => {
        if (viewRef.current !== view || !view.hasFocus) return;
        setCompletion(computeCompletion(view, tables));
      });
    },
    [computeCompletion, loadTables],
  );

  const acceptCompletion = useCallback((view: EditorView, item: CompletionItem) => {
    const c = completionRef.current;
    if (!c) return;
    setCompletion(null);
    const end = Math.min(c.range.end, view.state.doc.length);
    view.dispatch({
      changes: { from: c.range.start, to: end, insert: item.label },
      selection: { anchor: c.range.start + item.label.length },
      scrollIntoView: true,
      userEvent: 'input.complete',
    });
  }, []);

  const formatNow = useCallback(
    (view: EditorView) => {
      if (propsRef.current.running || propsRef.current.readOnly) return;
      const text = docText(view.state.doc);
      if (text.trim() === '') return;
      const formatted = formatSql(text);
      if (formatted === text) return;
      const caret = Math.min(view.state.selection.main.head, formatted.length);
      apply(view, { text: formatted, start: caret, end: caret }, 'input.format');
    },
    [apply],
  );

  const openFind = useCallback((view: EditorView) => {
    const sel = view.state.selection.main;
    const selected = sel.empty ? null : view.state.sliceDoc(sel.from, sel.to);
    const f = findRef.current;
    setFind({ ...f, open: true, query: selected ?? f.query, index: selected !== null && selected !== f.query ? -1 : f.index });
    setDocVersion((v) => v + 1);
    requestAnimationFrame(() => {
      findInput.current?.focus();
      findInput.current?.select();
    });
  }, []);

  const onKeyDown = useCallback(
    (e: KeyboardEvent, view: EditorView): boolean => {
      if (e.isComposing || e.keyCode === 229) return false;
      const p = propsRef.current;
      const mod = e.ctrlKey || e.metaKey;
      const plain = !mod && !e.altKey && !e.shiftKey;
      const c = completionRef.current;
      if (c) {
        if (plain && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
          const n = c.items.length;
          setCompletion({ ...c, activeIndex: (c.activeIndex + (e.key === 'ArrowDown' ? 1 : n - 1)) % n });
          return true;
        }
        if (plain && (e.key === 'Enter' || e.key === 'Tab')) {
          acceptCompletion(view, c.items[c.activeIndex]!);
          return true;
        }
        if (e.key === 'Escape') {
          setCompletion(null);
          return true;
        }
      }
      const sel = view.state.selection.main;
      const text = () => docText(view.state.doc);
      const editing = !p.readOnly;
      if (e.altKey && !mod && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) {
        const moved = editing ? moveLines(text(), sel.from, sel.to, e.key === 'ArrowUp' ? 'up' : 'down') : null;
        if (!moved) return false;
        apply(view, moved, 'move.line');
        return true;
      }
      if (e.key.length === 1 && '([{)]}'.includes(e.key) && !mod && !e.altKey && !c && editing) {
        const closed = autoCloseBracket(text(), sel.from, sel.to, e.key);
        if (!closed) return false;
        apply(view, closed, 'input.type');
        return true;
      }
      if (mod && !e.shiftKey && !e.altKey && e.key.toLowerCase() === 'f') {
        openFind(view);
        return true;
      }
      if (e.ctrlKey && !e.metaKey && !e.altKey && (e.code === 'Space' || e.key === ' ')) {
        openCompletion(view);
        return true;
      }
      if (mod && !e.altKey && (e.key === '/' || e.code === 'Slash')) {
        if (p.running || !editing) return false;
        apply(view, toggleLineComments(text(), sel.from, sel.to), 'input.comment');
        return true;
      }
      if (mod && e.shiftKey && !e.altKey && e.key.toLowerCase() === 'f') {
        formatNow(view);
        return true;
      }
      if (mod && e.key === 'Enter') {
        p.onRun?.(e.shiftKey ? 'all' : 'current');
        return true;
      }
      if (plain && e.key === 'Enter' && editing) {
        const insert = sel.empty ? (indentAfterEnter(text(), sel.head) ?? '\n') : '\n';
        view.dispatch(view.state.replaceSelection(insert), { scrollIntoView: true, userEvent: 'input' });
        return true;
      }
      return false;
    },
    [acceptCompletion, apply, formatNow, openCompletion, openFind],
  );
  const onKeyDownRef = useRef(onKeyDown);
  onKeyDownRef.current = onKeyDown;

  const makeState = useCallback(
    (doc: string) =>
      EditorState.create({
        doc,
        extensions: [
          history(),
          EditorView.domEventHandlers({
            keydown: (e, view) => onKeyDownRef.current(e, view),
            blur: () => {
              if (completionRef.current) setCompletion(null);
              return false;
            },
          }),
          libraryKeys,
          errorField,
          findField,
          highlighter,
          editable.current.of(editableExtension(propsRef.current.readOnly)),
          EditorView.contentAttributes.of({ 'aria-label': 'SQL editor', spellcheck: 'false', autocorrect: 'off', autocapitalize: 'off' }),
          EditorView.updateListener.of((u) => {
            if (u.docChanged) {
              const text = docText(u.state.doc);
              known.current = text;
              if (!u.transactions.some((t) => t.annotation(fromOutside))) propsRef.current.onChange(text);
              if (findRef.current.open) setDocVersion((v) => v + 1);
              const c = completionRef.current;
              // While the list is open every edit recomputes it from the cached schema.
              if (c && schemas.current) {
                void schemas.current.tables.then((tables) => {
                  if (completionRef.current && viewRef.current === u.view) setCompletion(computeCompletion(u.view, tables));
                });
              }
            }
            if (u.selectionSet && !u.docChanged) {
              // A caret moved out of the word being completed leaves nothing to complete.
              const c = completionRef.current;
              const head = u.state.selection.main;
              if (c && (!head.empty || head.head < c.range.start || head.head > c.range.end)) setCompletion(null);
            }
            if (u.selectionSet || u.docChanged) {
              const s = u.state.selection.main;
              propsRef.current.onSelectionChange?.({ start: s.from, end: s.to });
            }
          }),
        ],
      }),
    [computeCompletion],
  );

  useLayoutEffect(() => {
    const view = new EditorView({ state: makeState(propsRef.current.value), parent: host.current! });
    viewRef.current = view;
    if (propsRef.current.errorOffset != null) view.dispatch({ effects: setErrorOffset.of(propsRef.current.errorOffset) });
    return () => {
      view.destroy();
      viewRef.current = null;
    };
  }, [makeState]);

  // The draft from outside: another tab's text, or a command that replaced it.
  useLayoutEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    const value = props.value;
    if (props.docKey !== keyRef.current) {
      if (keyRef.current !== undefined) savedStates.current.set(keyRef.current, view.state);
      keyRef.current = props.docKey;
      const saved = props.docKey !== undefined ? savedStates.current.get(props.docKey) : undefined;
      view.setState(saved && docText(saved.doc) === value ? saved : makeState(value));
      view.dispatch({ effects: [editable.current.reconfigure(editableExtension(props.readOnly)), setErrorOffset.of(props.errorOffset ?? null)] });
      known.current = value;
      setCompletion(null);
      setDocVersion((v) => v + 1);
      return;
    }
    if (value === known.current) return;
    known.current = value;
    const current = docText(view.state.doc);
    if (current === value) return;
    const change = textChange(current, value);
    view.dispatch({ changes: change, annotations: fromOutside.of(true), userEvent: 'input.replace' });
  }, [props.value, props.docKey, props.readOnly, props.errorOffset, makeState]);

  useEffect(() => {
    viewRef.current?.dispatch({ effects: editable.current.reconfigure(editableExtension(props.readOnly)) });
  }, [props.readOnly]);

  useEffect(() => {
    viewRef.current?.dispatch({ effects: setErrorOffset.of(props.errorOffset ?? null) });
  }, [props.errorOffset]);

  useEffect(() => {
    // Schemas belong to a connection; the next completion loads them afresh.
    if (schemas.current && schemas.current.key !== props.schemaKey) schemas.current = null;
  }, [props.schemaKey]);

  useImperativeHandle(
    ref,
    () => ({
      focus: () => viewRef.current?.focus(),
      getSelection: () => {
        const s = viewRef.current?.state.selection.main;
        return { start: s?.from ?? 0, end: s?.to ?? 0 };
      },
      setSelection: (s) => {
        const view = viewRef.current;
        if (!view) return;
        const len = view.state.doc.length;
        const clamp = (n: number) => Math.max(0, Math.min(len, n));
        view.dispatch({ selection: { anchor: clamp(s.start), head: clamp(s.end) }, scrollIntoView: true });
      },
      format: () => viewRef.current && formatNow(viewRef.current),
    }),
    [formatNow],
  );

  // ---- find bar

  const matches = useMemo(() => {
    if (!find.open || !viewRef.current) return [];
    return findMatches(docText(viewRef.current.state.doc), find.query, find.caseSensitive);
    // docVersion stands for the text, which lives in the editor, not in React state.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [find.open, find.query, find.caseSensitive, docVersion]);
  const caret = viewRef.current?.state.selection.main.from ?? 0;
  const current = find.open ? currentMatch(matches, find.index, caret) : -1;

  useEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    view.dispatch({ effects: setFindMarks.of(find.open ? { matches, current } : { matches: [], current: -1 }) });
  }, [find.open, matches, current]);

  const selectMatch = (index: number) => {
    const view = viewRef.current;
    const m = matches[index];
    if (!view || !m) return;
    setFind({ ...findRef.current, index });
    view.dispatch({ selection: { anchor: m.start, head: m.end }, effects: EditorView.scrollIntoView(m.start, { y: 'center' }) });
  };
  const step = (forward: boolean) => {
    if (matches.length === 0) return;
    const n = matches.length;
    const kept = find.index >= 0 && find.index < n;
    // The first step from an unset index lands on the match the status already names.
    const next = kept ? (find.index + (forward ? 1 : n - 1)) % n : forward ? current : (current + n - 1) % n;
    selectMatch(next);
  };
  const replaceOne = () => {
    const view = viewRef.current;
    const m = matches[current];
    if (!view || !m || props.readOnly) return;
    const edit = replaceMatch(docText(view.state.doc), m, find.replacement);
    apply(view, edit, 'input.replace');
    // Unset, so the next match is looked for from the caret: after the inserted text.
    setFind({ ...findRef.current, index: -1 });
  };
  const replaceAll = () => {
    const view = viewRef.current;
    if (!view || matches.length === 0 || props.readOnly) return;
    const text = docText(view.state.doc);
    const out = replaceAllMatches(text, matches, find.replacement);
    const last = matches[matches.length - 1]!;
    const caret = last.start + (out.length - text.length) + find.replacement.length;
    apply(view, { text: out, start: caret, end: caret }, 'input.replace');
    setFind({ ...findRef.current, index: -1 });
  };
  const closeFind = () => {
    setFind({ ...findRef.current, open: false, index: -1 });
    viewRef.current?.focus();
  };
  const fieldKeys = (e: React.KeyboardEvent, isFind: boolean) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      closeFind();
    } else if (isFind && e.key === 'Enter') {
      e.preventDefault();
      step(!e.shiftKey);
    }
  };

  const listId = useId();
  // The editing element names the open list and its active item for screen readers.
  useEffect(() => {
    const content = viewRef.current?.contentDOM;
    if (!content) return;
    content.setAttribute('aria-autocomplete', 'list');
    // A textbox may not carry aria-expanded; the list is announced through aria-controls and the active option.
    if (completion) {
      content.setAttribute('aria-controls', listId);
      content.setAttribute('aria-activedescendant', `${listId}-${completion.activeIndex}`);
    } else {
      content.removeAttribute('aria-controls');
      content.removeAttribute('aria-activedescendant');
    }
  }, [completion, listId]);
  return (
    <div
      ref={wrapper}
      className={`sql-editor${props.fill ? ' sql-editor-fill' : ''}`}
      data-testid="sql-editor"
    >
      {find.open && (
        <div className="sql-find" role="search" aria-label="Find and replace in the editor">
          <input
            ref={findInput}
            aria-label="Find"
            placeholder="Find"
            spellCheck={false}
            value={find.query}
            onChange={(e) => setFind({ ...find, query: e.currentTarget.value, index: -1 })}
            onKeyDown={(e) => fieldKeys(e, true)}
          />
          <button
            type="button"
            className="sql-find-case"
            aria-label="Match case"
            title="Match case"
            aria-pressed={find.caseSensitive}
            onClick={() => setFind({ ...find, caseSensitive: !find.caseSensitive, index: -1 })}
          >
            Aa
          </button>
          <span className="sql-find-status" role="status">{findStatus(find.query, matches, current)}</span>
          <button type="button" aria-label="Previous match" title="Previous match (Shift+Enter)" disabled={matches.length === 0} onClick={() => step(false)}>↑</button>
          <button type="button" aria-label="Next match" title="Next match (Enter)" disabled={matches.length === 0} onClick={() => step(true)}>↓</button>
          <input
            aria-label="Replace with"
            placeholder="Replace"
            spellCheck={false}
            value={find.replacement}
            onChange={(e) => setFind({ ...find, replacement: e.currentTarget.value })}
            onKeyDown={(e) => fieldKeys(e, false)}
          />
          <button type="button" disabled={current < 0 || props.readOnly} onClick={replaceOne}>Replace</button>
          <button type="button" disabled={matches.length === 0 || props.readOnly} onClick={replaceAll}>Replace all</button>
          <button type="button" aria-label="Close find bar" title="Close (Escape)" onClick={closeFind}>✕</button>
        </div>
      )}
      <div ref={host} className="sql-editor-host" title={EDITOR_TOOLTIP} />
      {completion && (
        <ul
          id={listId}
          className="sql-completions"
          role="listbox"
          aria-label="SQL completions"
          style={{ left: completion.left, top: completion.top }}
        >
          {completion.items.map((item, i) => (
            <li
              key={`${item.kind}:${item.label}:${item.detail ?? ''}:${i}`}
              id={`${listId}-${i}`}
              role="option"
              aria-selected={i === completion.activeIndex}
              ref={i === completion.activeIndex ? (el) => el?.scrollIntoView({ block: 'nearest' }) : undefined}
              onMouseDown={(e) => {
                // Keep the focus in the editor, so closing-on-leave does not fire first.
                e.preventDefault();
                if (viewRef.current) acceptCompletion(viewRef.current, item);
              }}
            >
              <span className="sql-completion-glyph" aria-hidden="true">{KIND_GLYPH[item.kind]}</span>
              <span className="sql-completion-label">{item.label}</span>
              <span className="sql-completion-kind">{item.kind}</span>
              {item.detail && <span className="sql-completion-detail">{item.detail}</span>}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
});

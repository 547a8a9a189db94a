// The console's editing surface. This file fixes the contract the console relies on;
// the surface behind it is a plain text field until the full editor lands.
import { forwardRef, useImperativeHandle, useRef } from 'react';
import type { TableSchema } from '../../platform/commands';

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
}

export interface SqlEditorHandle {
  focus(): void;
  getSelection(): EditorSelection;
  setSelection(selection: EditorSelection): void;
}

export const SqlEditor = forwardRef<SqlEditorHandle, SqlEditorProps>(function SqlEditor(props, ref) {
  const area = useRef<HTMLTextAreaElement>(null);
  useImperativeHandle(ref, () => ({
    focus: () => area.current?.focus(),
    getSelection: () => ({ start: area.current?.selectionStart ?? 0, end: area.current?.selectionEnd ?? 0 }),
    setSelection: (s) => area.current?.setSelectionRange(s.start, s.end),
  }));
  const report = () => {
    const a = area.current;
    if (a) props.onSelectionChange?.({ start: a.selectionStart, end: a.selectionEnd });
  };
  return (
    <div className="sql-editor" data-testid="sql-editor">
      <textarea
        ref={area}
        className="sql-draft"
        aria-label="SQL editor"
        spellCheck={false}
        rows={6}
        readOnly={props.readOnly}
        value={props.value}
        onChange={(e) => props.onChange(e.currentTarget.value)}
        onSelect={report}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
            e.preventDefault();
            props.onRun?.(e.shiftKey ? 'all' : 'current');
          }
        }}
      />
    </div>
  );
});
